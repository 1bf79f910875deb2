#pragma once
// Branch targets after the final parse: a move-to-front list of recent targets, counts of
// units between a branch and its target, or the target spelled out.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/exe_splitter.h"
#include "codecs/exe_streams.h"

class RecentTargets {
public:
    static constexpr int size = 13;

    // Index of target, or size when absent.
    int find(uint32_t target) const {
        for (int i = 0; i < size; ++i)
            if (entries_[i] == target) return i;
        return size;
    }
    uint32_t at(int index) const { return entries_[index]; }
    // Moves target to the front; the entry at index (or the last one when absent) drops out
    // of its place and the ones before it move down.
    void moveToFront(int index, uint32_t target) {
        for (int i = index < size ? index : size - 1; i > 0; --i) entries_[i] = entries_[i - 1];
        entries_[0] = target;
    }

private:
    std::array<uint32_t, size> entries_ = {};
};

// Codes every branch site of the splitter's last parse into streams 1 to 4.
void encodeBranches(ExeSplitter& splitter);

// A site as the unit decoder found it: its placeholder and the index of the unit after it.
struct DecodedBranchSite {
    int32_t position;
    int32_t width;
    int32_t nextUnit;
};

// Fills every placeholder of buffer from streams 1 to 4; unitStarts lists the decoded
// units in order.
void decodeBranches(std::span<uint8_t> buffer, const std::vector<DecodedBranchSite>& sites,
                    const std::vector<int32_t>& unitStarts, ExeStreamCursors& streams);
