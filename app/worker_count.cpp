/*
 * Settles the number of workers: the count switch j stored, else the usable processors, limited by
 * memory.
 */
#include "app/worker_count.h"

#include <algorithm>

#include "app/settings.h"
#include "platform/processor_budget.h"

int fittingWorkerCount(int processors, uint64_t availableBytes, uint16_t memoryMb) {
    int64_t count = std::clamp(processors, 1, maxWorkers);
    if (availableBytes != 0) {
        // The shift turns megabytes into bytes. With memoryMb 256 a worker needs 304 MiB, so 1 GiB
        // admits 3; a quotient of 0 is raised to 1 below.
        const uint64_t perWorker = (uint64_t(memoryMb) + workerOverheadMb) << 20;
        count = std::min<int64_t>(count, int64_t(availableBytes / perWorker));
    }
    return int(std::max<int64_t>(count, 1));
}

int addWorkerCount(const Settings& source) {
    if (source.workers != 0) return source.workers;
    return fittingWorkerCount(platform::usableProcessors(), platform::availableMemory(), source.memoryMb);
}
