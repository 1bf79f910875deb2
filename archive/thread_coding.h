#pragma once
// How the calling thread codes blocks: whether it draws progress lines, and the workers
// that code the streams of its groups. Kept apart from the block layout, so that setting
// them pulls in no engine.
#include <memory>

class WorkerPool;
struct WorkProgress;

// Whether the calling thread draws progress lines; a worker of a parallel run does not.
void setThreadProgressShown(bool shown);
bool threadProgressShown();

// Workers that code the modelled streams of each group the calling thread encodes, each
// into a scratch file appended in stream order (the same bytes); nullptr codes them in
// turn. Trials (group number 0) always code in turn.
void setThreadStreamPool(WorkerPool* pool);
WorkerPool* threadStreamPool();

// The command-wide record the calling thread's coding reports its bytes to and checks for
// cancellation (see WorkProgress); nullptr for a serial run, which draws its own lines.
void setThreadWorkProgress(WorkProgress* progress);
WorkProgress* threadWorkProgress();

// The calling thread's stream workers for the scope's lifetime; when it ends, their work
// in flight stops at its next check of stop.
class StreamPoolScope {
public:
    StreamPoolScope(WorkerPool* pool, WorkProgress& stop);
    ~StreamPoolScope();
    StreamPoolScope(const StreamPoolScope&) = delete;
    StreamPoolScope& operator=(const StreamPoolScope&) = delete;

private:
    WorkProgress& stop;
};

// Workers for the streams of the calling thread's groups, none for a single worker: they
// draw no progress and stop when stop is cancelled.
std::unique_ptr<WorkerPool> makeStreamWorkers(int workers, WorkProgress& stop);
