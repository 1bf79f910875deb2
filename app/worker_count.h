#pragma once
// How many workers code the files of one command.
#include <cstdint>

struct Settings;

// Most workers any command runs (switch j is clipped to it).
constexpr int maxWorkers = 64;

// Beside its model's -m megabytes, a worker holds paged stores, codec buffers and
// tables; this many megabytes are reckoned for them.
constexpr uint64_t workerOverheadMb = 48;

// processors, fewer when that many workers' models (memoryMb each, plus the overhead) do
// not fit in availableBytes (0: unknown, no bound); at least 1, at most maxWorkers.
int fittingWorkerCount(int processors, uint64_t availableBytes, uint16_t memoryMb);

// The count set by switch j, else fittingWorkerCount for the processors and the memory
// this process may use.
int addWorkerCount(const Settings& source);
