#pragma once
// The fixed-step record test of content detection and its working parts.
#include <cstdint>
#include <span>
#include <vector>

// The period of fixed-size records, 1 when there is none.
unsigned findInterleaveStep(std::span<const uint8_t> buffer);

struct TrigramPeak {
    uint32_t mass = 0;    // mean count of the trigrams above the mean, per used trigram
    float spread = 0.0f;  // their squared excess over the mean, per used trigram
};
TrigramPeak trigramPeakStats(std::span<const uint8_t> buffer);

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
