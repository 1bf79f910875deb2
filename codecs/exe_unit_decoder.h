#pragma once
// Rebuilds the buffer of an executable group unit by unit from the 26 streams, leaving the
// branch offsets as placeholders for decodeBranches.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/exe_branch_coding.h"
#include "codecs/exe_streams.h"
#include "codecs/exe_tables.h"

struct DecodedUnits {
    std::vector<int32_t> unitStarts;
    std::vector<DecodedBranchSite> branchSites;
};

// buffer holds n bytes plus exeSpareBytes; units are decoded while the position is below
// n. Damaged streams end with an error, never with a write outside buffer.
DecodedUnits decodeUnits(const ExeVariant& variant, std::span<uint8_t> buffer, int32_t n,
                         ExeStreamCursors& streams);
