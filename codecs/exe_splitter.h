#pragma once
// One parse of the group's buffer into units (instructions, fillers, NOP/INT3 runs, data
// blocks), writing their fields into the 26 streams. The analysis runs it three times.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/exe_instruction.h"
#include "codecs/exe_streams.h"

// The place of a branch offset that is coded after the last parse.
struct BranchSite {
    int32_t position;
    int32_t width;  // 1 or 4
};

struct ExeSplitter {
    // bytes holds n input bytes followed by exeSpareBytes zeros.
    ExeSplitter(const ExeVariant& variant, std::span<const uint8_t> bytes, int32_t n);

    ExeVariant variant;
    std::span<const uint8_t> bytes;
    int32_t n;
    ExeStreams streams;
    std::vector<BranchSite> branchSites;
    // Start of every unit of the last parse, in order.
    std::vector<int32_t> unitStarts;
    // Per position: unit length at unit starts (negative when suspect), data marks.
    // Sized past n so that a region ending in the spare bytes can be closed.
    std::vector<int32_t> codeMap;
    std::array<std::array<uint8_t, 256>, exeStreamCount> knownHighBytes;
    std::array<uint32_t, exeStreamCount> lastImmediate;
};

void parseUnits(ExeSplitter& splitter);

inline int32_t readLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline uint32_t readLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Signed branch offset of a site.
inline int32_t branchOffset(const uint8_t* bytes, const BranchSite& site) {
    return site.width == 1 ? int32_t(int8_t(bytes[site.position])) : readLe32(bytes + site.position);
}
