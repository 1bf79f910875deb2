/*
 * Formats the memory notices as strings and leaves printing them to the caller.
 */
#include "app/memory_lines.h"

#include <cstdint>
#include <cstdio>

#include "ppmii/model_memory.h"

std::string ppmMemoryLine(int memoryMb) {
    char line[96];
    std::snprintf(line, sizeof line, "ppm memory: %dMb, auxiliary memory: %dMb\n", memoryMb, auxiliaryMemoryMb());
    return line;
}

// Computed in 64 bits, since from windowLog 25 the sum exceeds a 32-bit int; windowLog 20 gives
// 130222591 >> 20 = 124.
int ppmStarPoolMb(int windowLog) { return int((63 * (int64_t(1) << windowLog) + 64162303) >> 20); }

std::string ppmStarMemoryLine(int windowLog) {
    char line[64];
    std::snprintf(line, sizeof line, "PPM* compressor memory pool: %dMb\n", ppmStarPoolMb(windowLog));
    return line;
}
