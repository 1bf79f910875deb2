#pragma once
// Working parts of the fixed-step record test.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/detect_content.h"

// 2^24 trigram counters. Only the counters a buffer touched are read and cleared again,
// so a small buffer costs time in proportion to its length, not to the table.
class TrigramTable {
public:
    TrigramTable();
    ~TrigramTable();
    TrigramTable(const TrigramTable&) = delete;
    TrigramTable& operator=(const TrigramTable&) = delete;
    TrigramPeak peakStats(std::span<const uint8_t> buffer);

private:
    uint32_t* counts_;
    std::vector<uint32_t> touched_;
};

// Column j of every record of step bytes, one column after another.
std::vector<uint8_t> deinterleave(std::span<const uint8_t> buffer, unsigned step);

// Whether regrouping the sample by step sharpens its trigram peaks.
bool looksInterleaved(std::span<const uint8_t> sample, unsigned step);
