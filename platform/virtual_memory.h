#pragma once
// Large blocks straight from the operating system (the model pool).
#include <cstddef>
#include <cstdint>

namespace platform {

// One anonymous private mapping of bytes, zero-filled; nullptr when refused.
void* reserveMemory(size_t bytes);
// Gives back a block from reserveMemory; bytes must be the size it was reserved with.
void releaseMemory(void* block, size_t bytes);
// Asks for large pages over the whole 2 MB pages inside a block that is read at random; a
// hint only: where the system has no such pages nothing happens.
void adviseHugePages(void* start, size_t bytes);

}  // namespace platform

namespace platform {

// Bytes of physical memory of the machine; 0 when the system does not tell.
uint64_t physicalMemoryBytes();

}  // namespace platform
