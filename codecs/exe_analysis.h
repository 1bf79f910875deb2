#pragma once
// Decides, before the final parse, which byte ranges of an executable buffer are data:
// two evidence parses, branch checks, table and string detectors, merged regions. The
// result is left in the splitter's codeMap and knownHighBytes; nothing of it is stored.
#include <cstdint>
#include <span>

#include "codecs/exe_splitter.h"

void analyseCode(ExeSplitter& splitter);

// Marks runs of bad branch targets around their sites, then clears every positive entry.
void checkBranches(ExeSplitter& splitter);

// Keeps the three most frequent top bytes of stream k's 32-bit records as the known ones.
void learnHighBytes(ExeSplitter& splitter, int k);

// Writes -1 over [a, b), never touching the last byte of the n-byte buffer.
void markData(std::span<int32_t> codeMap, int32_t n, int64_t a, int64_t b);

// Joins marked positions closer than mergeGap into regions and writes every region as a
// countdown of the bytes left in it, so a parse entering it anywhere sees what remains.
void mergeDataRegions(std::span<int32_t> codeMap, int32_t n, int32_t mergeGap);
