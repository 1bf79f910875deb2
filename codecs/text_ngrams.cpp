#include "codecs/text_ngrams.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/error.h"
#include "codecs/text_char_class.h"
#include "platform/virtual_memory.h"

namespace {

constexpr uint32_t trigramThreshold = 400;
constexpr uint32_t bigramThreshold = 2000;
constexpr uint32_t derivedBigramThreshold = 400;

struct Counted {
    uint32_t value;
    uint32_t count;
};

// Walking from the largest count; equal counts from the largest value (the reverse of an
// ascending stable sort over ascending values).
bool comesFirst(const Counted& a, const Counted& b) {
    return a.count != b.count ? a.count > b.count : a.value > b.value;
}

// 2^24 trigram counters kept at zero between calls: only the counters a text touched are
// read and cleared, so small texts cost little.
class TrigramCounters {
public:
    static constexpr size_t size = size_t(1) << 24;

    TrigramCounters() {
        counts = static_cast<uint32_t*>(platform::reserveMemory(size * sizeof(uint32_t)));
        if (counts == nullptr) throw std::bad_alloc();
    }
    TrigramCounters(const TrigramCounters&) = delete;
    TrigramCounters& operator=(const TrigramCounters&) = delete;

    void add(uint32_t value) {
        if (counts[value]++ == 0) touched.push_back(value);
    }
    // The counted trigrams in walking order; leaves every counter at zero.
    std::vector<Counted> takeSorted() {
        std::vector<Counted> list;
        list.reserve(touched.size());
        for (uint32_t v : touched) {
            list.push_back({v, counts[v]});
            counts[v] = 0;
        }
        touched.clear();
        std::sort(list.begin(), list.end(), comesFirst);
        return list;
    }

private:
    uint32_t* counts = nullptr;
    std::vector<uint32_t> touched;
};

TrigramCounters& trigramCounters() {
    static TrigramCounters counters;
    return counters;
}

std::vector<Counted> countTrigrams(std::span<const uint8_t> p) {
    TrigramCounters& counters = trigramCounters();
    size_t c = p.size();
    for (size_t i = 0; i + 3 < c; i += 2) {
        uint8_t x0 = p[i], x1 = p[i + 1], x2 = p[i + 2], x3 = p[i + 3];
        bool inner = charClass[x1] == letterClass && charClass[x2] == letterClass;
        if (!inner) continue;
        if (charClass[x0] == letterClass) counters.add(x0 | x1 << 8 | uint32_t(x2) << 16);
        if (charClass[x3] == letterClass) counters.add(x1 | x2 << 8 | uint32_t(x3) << 16);
    }
    return counters.takeSorted();
}

void acceptTrigrams(const std::vector<Counted>& sorted, int limit, NgramLists& lists) {
    uint32_t previous = 0;
    for (const Counted& t : sorted) {
        if (lists.trigramCount >= limit || t.count < trigramThreshold) break;
        if (lists.trigramCount > 0) {
            // Overlapping neighbours would compete for the same letters.
            if ((t.value & 0xFFFF) == previous >> 8 || t.value >> 8 == (previous & 0xFFFF)) continue;
        }
        lists.trigrams[lists.trigramCount++] = t.value;
        previous = t.value;
    }
}

// 65,536 bigram counters that remember which ones were counted, so that only those are
// sorted.
class BigramCounts {
public:
    void add(uint32_t pair, uint32_t count) {
        if (counts[pair] == 0) touched.push_back(pair);
        counts[pair] += count;
    }
    std::vector<Counted> sorted() const {
        std::vector<Counted> list;
        list.reserve(touched.size());
        for (uint32_t v : touched) list.push_back({v, counts[v]});
        std::sort(list.begin(), list.end(), comesFirst);
        return list;
    }

private:
    std::vector<uint32_t> counts = std::vector<uint32_t>(65536, 0);
    std::vector<uint32_t> touched;
};

void acceptBigrams(const BigramCounts& counts, uint32_t threshold, int limit, NgramLists& lists) {
    for (const Counted& b : counts.sorted()) {
        if (lists.bigramCount >= limit || b.count < threshold) break;
        lists.bigrams[lists.bigramCount++] = uint16_t(b.value);
    }
}

}  // namespace

NgramLists selectNgrams(std::span<const uint8_t> text, size_t sizeHint, bool derivedBigrams) {
    size_t limitSwitch = derivedBigrams ? 1048576 : 400000;
    bool small = sizeHint < limitSwitch;
    int trigramLimit = small ? 6 : maxTrigrams;
    int bigramLimit = small ? 8 : maxBigrams;

    NgramLists lists;
    std::vector<Counted> trigrams = countTrigrams(text);
    acceptTrigrams(trigrams, trigramLimit, lists);

    BigramCounts bigramCounts;
    if (derivedBigrams) {
        // Every counted trigram but the four most frequent lends its count to both pairs.
        for (size_t k = 4; k < trigrams.size(); ++k) {
            bigramCounts.add(trigrams[k].value & 0xFFFF, trigrams[k].count);
            bigramCounts.add(trigrams[k].value >> 8, trigrams[k].count);
        }
        acceptBigrams(bigramCounts, derivedBigramThreshold, bigramLimit, lists);
    } else {
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (charClass[text[i]] == letterClass && charClass[text[i + 1]] == letterClass)
                bigramCounts.add(text[i] | text[i + 1] << 8, 1);
        acceptBigrams(bigramCounts, bigramThreshold, bigramLimit, lists);
    }
    return lists;
}

std::vector<uint8_t> substituteNgrams(std::span<const uint8_t> text, const NgramLists& lists) {
    std::vector<uint8_t> marked(65536, 0);
    for (int j = 0; j < lists.bigramCount; ++j) marked[lists.bigrams[j]] = 1;
    for (int j = 0; j < lists.trigramCount; ++j) marked[lists.trigrams[j] & 0xFFFF] = 1;
    bool trigramPending[maxTrigrams];
    bool bigramPending[maxBigrams];
    std::fill(std::begin(trigramPending), std::end(trigramPending), true);
    std::fill(std::begin(bigramPending), std::end(bigramPending), true);

    std::vector<uint8_t> out;
    out.reserve(text.size() + 2);
    auto at = [&](size_t k) -> uint8_t { return k < text.size() ? text[k] : 0; };
    int64_t c = int64_t(text.size());
    int64_t i = 0;
    while (i < c - 2) {
        uint32_t pair = text[i] | text[i + 1] << 8;
        if (marked[pair]) {
            uint32_t w = pair | uint32_t(text[i + 2]) << 16;
            int t = 0;
            while (t < lists.trigramCount && lists.trigrams[t] != w) ++t;
            if (t < lists.trigramCount) {
                if (trigramPending[t]) {
                    out.insert(out.end(), text.begin() + i, text.begin() + i + 3);
                    trigramPending[t] = false;
                }
                out.push_back(uint8_t(firstTrigramCode + t));
                i += 3;
                continue;
            }
            int b = 0;
            while (b < lists.bigramCount && lists.bigrams[b] != pair) ++b;
            if (b < lists.bigramCount) {
                if (bigramPending[b]) {
                    out.insert(out.end(), text.begin() + i, text.begin() + i + 2);
                    bigramPending[b] = false;
                }
                out.push_back(uint8_t(firstBigramCode + b));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    out.push_back(at(size_t(i)));
    out.push_back(at(size_t(i) + 1));
    return out;
}

std::vector<uint8_t> expandNgrams(std::span<const uint8_t> packed, int trigramCount,
                                  int bigramCount, size_t textLength) {
    uint32_t trigrams[maxTrigrams] = {};
    uint16_t bigrams[maxBigrams] = {};
    bool trigramKnown[maxTrigrams] = {};
    bool bigramKnown[maxBigrams] = {};
    std::vector<uint8_t> out(textLength);
    size_t w = 0;
    uint32_t recent = 0;  // the last three input bytes, the newest in bits 16..23
    auto put = [&](uint8_t b) {
        if (w >= textLength) raiseError("damaged text stream: n-gram past the text");
        out[w++] = b;
    };
    for (size_t j = 0; w < textLength; ++j) {
        if (j >= packed.size()) raiseError("damaged text stream: n-grams run out");
        uint8_t b = packed[j];
        unsigned t = unsigned(b) - firstTrigramCode;
        unsigned g = unsigned(b) - firstBigramCode;
        if (t < unsigned(trigramCount)) {
            if (trigramKnown[t]) {
                put(uint8_t(trigrams[t]));
                put(uint8_t(trigrams[t] >> 8));
                put(uint8_t(trigrams[t] >> 16));
            } else {
                trigrams[t] = recent;
                trigramKnown[t] = true;
            }
        } else if (g < unsigned(bigramCount)) {
            if (bigramKnown[g]) {
                put(uint8_t(bigrams[g]));
                put(uint8_t(bigrams[g] >> 8));
            } else {
                bigrams[g] = uint16_t(recent >> 8);
                bigramKnown[g] = true;
            }
        } else {
            put(b);
        }
        recent = recent >> 8 | uint32_t(b) << 16;
    }
    return out;
}
