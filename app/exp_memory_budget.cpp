/*
 * Bounds how many workers run and how many bytes the files they code may hold together. The worker
 * count reserves each worker's engine tables and overhead, filesBudgetFor makes a budget of what
 * remains, and acquire and release hand out shares of it under one lock.
 */
#include "app/exp_memory_budget.h"

#include <algorithm>

#include "app/exp_operations.h"
#include "app/settings.h"
#include "app/worker_count.h"
#include "platform/processor_budget.h"

int fittingExpWorkerCount(int processors, uint64_t availableBytes) {
    int64_t count = std::clamp(processors, 1, maxWorkers);
    // A worker's standing need is 114493951 bytes, so 1 GiB available allows 9. The quotient may
    // be 0, which the return raises to 1.
    if (availableBytes != 0)
        count = std::min<int64_t>(count, int64_t(availableBytes / (expEngineFixedBytes + expWorkerOverheadBytes)));
    return int(std::max<int64_t>(count, 1));
}

int expAddWorkerCount(const Settings& source) {
    if (source.workers != 0) return source.workers;
    return fittingExpWorkerCount(platform::usableProcessors(), platform::availableMemory());
}

std::unique_ptr<MemoryBudget> filesBudgetFor(int workers) {
    const uint64_t available = platform::availableMemory();
    if (available == 0) return nullptr;
    const uint64_t standing = uint64_t(workers) * (expEngineFixedBytes + expWorkerOverheadBytes);
    // With a total of 0, acquire lets files through one at a time.
    return std::make_unique<MemoryBudget>(available > standing ? available - standing : 0);
}

uint64_t fileShareOfMemory(uint64_t size, int windowLog) { return expMemoryNeed(size, windowLog) - expEngineFixedBytes; }

void MemoryBudget::acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> guard(lock);
    // The second comparison rejects a sum that wrapped past 64 bits.
    freed.wait(guard, [&] { return used == 0 || (used + bytes <= total && used + bytes >= used); });
    used += bytes;
}

void MemoryBudget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock);
        used -= bytes;
    }
    // Waiters need different amounts, so all are woken to test their own.
    freed.notify_all();
}
