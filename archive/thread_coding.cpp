/*
 * Keeps each thread's coding settings in thread-local variables, so setting them changes only the
 * calling thread; the stored pointers are not owned.
 */
#include "archive/thread_coding.h"

#include "base/work_progress.h"
#include "base/worker_pool.h"

namespace {

thread_local bool progressShown = true;
thread_local WorkerPool* streamPool = nullptr;
thread_local WorkProgress* workProgress = nullptr;

}  // namespace

void setThreadProgressShown(bool shown) { progressShown = shown; }
bool threadProgressShown() { return progressShown; }

void setThreadStreamPool(WorkerPool* pool) { streamPool = pool; }
WorkerPool* threadStreamPool() { return streamPool; }

void setThreadWorkProgress(WorkProgress* progress) { workProgress = progress; }
WorkProgress* threadWorkProgress() { return workProgress; }

StreamPoolScope::StreamPoolScope(WorkerPool* pool, WorkProgress& stop) : stop(stop) { setThreadStreamPool(pool); }

StreamPoolScope::~StreamPoolScope() {
    // Runs on a normal exit too, so stop stays cancelled after the scope.
    stop.cancelled.store(true);
    setThreadStreamPool(nullptr);
}

std::unique_ptr<WorkerPool> makeStreamWorkers(int workers, WorkProgress& stop) {
    if (workers <= 1) return nullptr;
    // The settings are thread-local, so the workers must make them; stop is held by reference and
    // must outlive the pool.
    return std::make_unique<WorkerPool>(workers, [&stop] {
        setThreadProgressShown(false);
        setThreadWorkProgress(&stop);
    });
}
