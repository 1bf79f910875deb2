#pragma once
// Decides, before the final parse, which byte ranges of an executable buffer are data:
// two evidence parses, branch checks, table and string detectors, merged regions. The
// result is left in the splitter's codeMap and knownHighBytes; nothing of it is stored.
#include <cstdint>
#include <span>

#include "codecs/exe_code_map.h"
#include "codecs/exe_splitter.h"

void analyseCode(ExeSplitter& splitter);

// Marks runs of bad branch targets around their sites, then clears every positive entry.
void checkBranches(ExeSplitter& splitter);

// Keeps the three most frequent top bytes of stream k's 32-bit records as the known ones.
void learnHighBytes(ExeSplitter& splitter, int k);

