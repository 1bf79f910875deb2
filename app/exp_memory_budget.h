#pragma once
// Memory of orvik-exp's parallel add: how many workers run, and the bytes the files being
// coded at once may take. Each worker keeps its engine's fixed tables; each file in
// coding holds itself, its codec output and its engine's window tables (expMemoryNeed).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct Settings;

// Beside the fixed tables of its engine, a worker is reckoned this many bytes (range
// coder, codec tables, scratch buffers).
constexpr uint64_t expWorkerOverheadBytes = uint64_t(48) << 20;

// Fixed tables of the PPM* engine, kept by each worker between streams.
constexpr uint64_t expEngineFixedBytes = 64162303;

// processors, fewer when that many workers' standing memory (engine tables and overhead)
// does not fit in availableBytes (0: unknown, no bound); at least 1, at most maxWorkers.
int fittingExpWorkerCount(int processors, uint64_t availableBytes);

// Switch j, else fittingExpWorkerCount for the processors and memory of this process.
int expAddWorkerCount(const Settings& source);

class MemoryBudget;

// The budget of the files coded at once by workers: what their standing memory leaves of
// the memory available; nullptr (no bound) when that is unknown.
std::unique_ptr<MemoryBudget> filesBudgetFor(int workers);

// Bytes a file in coding takes beside its worker's standing memory: expMemoryNeed without
// the engine's fixed tables.
uint64_t fileShareOfMemory(uint64_t size, int windowLog);

// Bytes shared by the files in coding. A file waits until its need fits beside the
// others'; when no other holds any, it goes ahead whatever its need, so that every file
// is coded (the serial run's check against the machine's memory still applies).
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : total(bytes) {}
    void acquire(uint64_t bytes);
    void release(uint64_t bytes);

private:
    std::mutex lock;
    std::condition_variable freed;
    uint64_t total;
    uint64_t used = 0;
};

// A share of a budget for a scope; no budget (nullptr) holds nothing.
class MemoryLease {
public:
    MemoryLease(MemoryBudget* budget, uint64_t bytes) : budget(budget), bytes(bytes) {
        if (budget != nullptr) budget->acquire(bytes);
    }
    ~MemoryLease() {
        if (budget != nullptr) budget->release(bytes);
    }
    MemoryLease(const MemoryLease&) = delete;
    MemoryLease& operator=(const MemoryLease&) = delete;

private:
    MemoryBudget* budget;
    uint64_t bytes;
};
