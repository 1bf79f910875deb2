// The fixed-step record test of content detection: the period of repeated byte pairs and
// the trigram statistics that show whether regrouping by that period helps.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/detect_interleave.h"

unsigned findInterleaveStep(std::span<const uint8_t> b) {
    const size_t n = b.size();
    if (n < 2) return 1;
    const size_t maxDistance = n > 131071 ? 65536 : n / 2;
    std::vector<uint32_t> last(65536, 0);
    std::vector<uint32_t> dist(n, 0);
    for (size_t i = 1; i < n; ++i) {
        if (b[i - 1] == b[i]) continue;
        unsigned pair = b[i - 1] + 256u * b[i];
        ++dist[i - last[pair]];  // the first occurrence of a pair counts at distance i
        last[pair] = uint32_t(i);
    }
    size_t best = 1;
    uint32_t bestCount = 0;
    for (size_t d = 1; d < maxDistance; ++d)
        if (dist[d] > bestCount) bestCount = dist[d], best = d;

    // Only the 16 largest counts decide whether the distribution is peaked.
    const size_t top = std::min<size_t>(n, 16);
    std::nth_element(dist.begin(), dist.begin() + (n - top), dist.end());
    std::sort(dist.begin() + (n - top), dist.end());
    const ptrdiff_t last16 = ptrdiff_t(n) - 1;
    bool peaked = false;
    for (ptrdiff_t j = last16; !peaked && j >= 1 && j >= last16 - 14; --j)
        peaked = dist[j] > 2 * dist[j - 1];
    return n < 64 * size_t(bestCount) && peaked ? unsigned(best) : 1;
}

TrigramTable::TrigramTable()
    : counts_(static_cast<uint32_t*>(std::calloc(size_t(1) << 24, sizeof(uint32_t)))) {
    if (counts_ == nullptr) throw std::bad_alloc();
}

TrigramTable::~TrigramTable() { std::free(counts_); }

TrigramPeak TrigramTable::peakStats(std::span<const uint8_t> b) {
    touched_.clear();
    for (size_t i = 0; i + 4 <= b.size(); ++i) {
        uint32_t key = b[i] + 256u * b[i + 1] + 65536u * b[i + 2];
        if (counts_[key]++ == 0) touched_.push_back(key);
    }
    // The sums run in ascending counter order, as a scan of the whole table would, so the
    // single-precision total is the same.
    std::sort(touched_.begin(), touched_.end());
    TrigramPeak peak;
    const uint32_t used = uint32_t(touched_.size());
    if (used > 0) {
        uint32_t total = 0;
        for (uint32_t key : touched_) total += counts_[key];
        const uint32_t mean = total / used;
        uint32_t mass = 0;
        float spread = 0.0f;
        for (uint32_t key : touched_) {
            uint32_t c = counts_[key];
            if (c <= mean) continue;
            mass += c;
            uint64_t excess = c - mean;
            spread += float(excess * excess);
        }
        peak.mass = mass / used;
        peak.spread = spread / float(used);
    }
    for (uint32_t key : touched_) counts_[key] = 0;
    return peak;
}

TrigramPeak trigramPeakStats(std::span<const uint8_t> buffer) {
    TrigramTable table;
    return table.peakStats(buffer);
}

std::vector<uint8_t> deinterleave(std::span<const uint8_t> b, unsigned step) {
    std::vector<uint8_t> out;
    out.reserve(b.size());
    for (size_t j = 0; j < step && j < b.size(); ++j)
        for (size_t k = j; k < b.size(); k += step) out.push_back(b[k]);
    return out;
}

bool looksInterleaved(std::span<const uint8_t> sample, unsigned step) {
    std::vector<uint8_t> regrouped = deinterleave(sample, step);
    TrigramTable table;
    TrigramPeak plain = table.peakStats(sample);
    TrigramPeak grouped = table.peakStats(regrouped);
    return double(grouped.spread) > 3.5 * double(plain.spread) ||
           (plain.spread < grouped.spread && grouped.mass > plain.mass);
}
