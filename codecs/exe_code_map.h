#pragma once
// The code map of an executable buffer: one entry per byte, negative inside data. The
// analysis and the data detectors mark it; the final parse reads the regions.
#include <cstdint>
#include <span>

// Writes -1 over [a, b), never touching the last byte of the n-byte buffer.
void markData(std::span<int32_t> codeMap, int32_t n, int64_t a, int64_t b);

// Joins marked positions closer than mergeGap into regions and writes every region as a
// countdown of the bytes left in it, so a parse entering it anywhere sees what remains.
void mergeDataRegions(std::span<int32_t> codeMap, int32_t n, int32_t mergeGap);
