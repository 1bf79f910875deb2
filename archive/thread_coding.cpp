#include "archive/thread_coding.h"

namespace {

thread_local bool progressShown = true;
thread_local WorkerPool* streamPool = nullptr;

}  // namespace

void setThreadProgressShown(bool shown) { progressShown = shown; }
bool threadProgressShown() { return progressShown; }

void setThreadStreamPool(WorkerPool* pool) { streamPool = pool; }
WorkerPool* threadStreamPool() { return streamPool; }
