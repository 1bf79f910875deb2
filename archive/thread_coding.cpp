#include "archive/thread_coding.h"

#include "base/work_progress.h"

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
    stop.cancelled.store(true);
    setThreadStreamPool(nullptr);
}
