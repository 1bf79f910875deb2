#pragma once
// Large blocks straight from the operating system (the model pool).
#include <cstddef>

namespace platform {

// One anonymous private mapping of bytes, zero-filled; nullptr when refused.
void* reserveMemory(size_t bytes);
// Gives back a block from reserveMemory; bytes must be the size it was reserved with.
void releaseMemory(void* block, size_t bytes);
// Asks for large pages over the whole 2 MB pages inside a block that is read at random; a
// hint only: where the system has no such pages nothing happens.
void adviseHugePages(void* start, size_t bytes);

}  // namespace platform
