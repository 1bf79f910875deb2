#pragma once
// The verbose lines that tell how much memory the engine of each program takes.
#include <string>

// orvik, at start: the model pool and the engine's static tables.
std::string ppmMemoryLine(int memoryMb);

// orvik-exp, by add and move: the PPM* pool, 63 bytes per window byte plus the fixed tables.
int ppmStarPoolMb(int windowLog);
std::string ppmStarMemoryLine(int windowLog);
