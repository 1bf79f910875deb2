/*
 * Collects the n-gram counts of one text and picks the n-grams that get codes. Counts arrive
 * through the inline add methods; select() then sorts the touched trigrams, accepts some, can
 * derive bigram counts from them, and accepts bigrams last. The tables are large, so each thread
 * keeps one set for reuse, and the touched lists allow zeroing without a sweep over the whole
 * table.
 */
#include "codecs/text_ngrams.h"

#include <algorithm>
#include <new>

#include "platform/virtual_memory.h"

namespace text_ngrams_detail {

namespace {

constexpr size_t trigramTableSize = size_t(1) << 24;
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

// Empties the counters into a sorted list, zeroing each as it is read, so the table is ready for
// the next text. This relies on touched naming a value once: a second entry would read a count of
// 0.
std::vector<Counted> takeSorted(uint32_t* counts, std::vector<uint32_t>& touched) {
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

void acceptTrigrams(const std::vector<Counted>& sorted, int limit, NgramLists& lists) {
    uint32_t previous = 0;
    for (const Counted& t : sorted) {
        // The list runs from the largest count down, so the first count below the threshold ends
        // the search.
        if (lists.trigramCount >= limit || t.count < trigramThreshold) break;
        // Only the last accepted trigram is compared. After "the", both "her" (starts with "he")
        // and "ith" (ends with "th") are passed over; once another trigram is accepted, they would
        // no longer clash with "the".
        if (lists.trigramCount > 0) {
            // Overlapping neighbours would compete for the same letters.
            if ((t.value & 0xFFFF) == previous >> 8 || t.value >> 8 == (previous & 0xFFFF)) continue;
        }
        lists.trigrams[lists.trigramCount++] = t.value;
        previous = t.value;
    }
}

void acceptBigrams(const std::vector<Counted>& sorted, uint32_t threshold, int limit, NgramLists& lists) {
    for (const Counted& b : sorted) {
        if (lists.bigramCount >= limit || b.count < threshold) break;
        lists.bigrams[lists.bigramCount++] = uint16_t(b.value);
    }
}

}  // namespace

NgramCounters::NgramCounters() : bigramCounts(65536, 0) {
    trigramCounts = static_cast<uint32_t*>(platform::reserveMemory(trigramTableSize * sizeof(uint32_t)));
    if (trigramCounts == nullptr) throw std::bad_alloc();
}

NgramCounters::~NgramCounters() {
    platform::releaseMemory(trigramCounts, trigramTableSize * sizeof(uint32_t));
}

// select() already empties the touched lists, so this has work to do only when counting stopped
// before it.
void NgramCounters::clear() {
    for (uint32_t v : touchedTrigrams) trigramCounts[v] = 0;
    for (uint32_t v : touchedBigrams) bigramCounts[v] = 0;
    touchedTrigrams.clear();
    touchedBigrams.clear();
}

NgramLists NgramCounters::select(size_t sizeHint, bool derivedBigrams) {
    size_t limitSwitch = derivedBigrams ? 1048576 : 400000;
    bool small = sizeHint < limitSwitch;
    NgramLists lists;
    std::vector<Counted> trigrams = takeSorted(trigramCounts, touchedTrigrams);
    acceptTrigrams(trigrams, small ? 6 : maxTrigrams, lists);
    if (derivedBigrams) {
        // Every counted trigram but the four most frequent lends its count to both pairs.
        for (size_t k = 4; k < trigrams.size(); ++k) {
            // The low 16 bits are the first two letters and the upper 16 the last two: "ing"
            // counted 900 times adds 900 to "in" and 900 to "ng".
            addBigram(trigrams[k].value & 0xFFFF, trigrams[k].count);
            addBigram(trigrams[k].value >> 8, trigrams[k].count);
        }
    }
    std::vector<Counted> bigrams = takeSorted(bigramCounts.data(), touchedBigrams);
    acceptBigrams(bigrams, derivedBigrams ? derivedBigramThreshold : bigramThreshold,
                  small ? 8 : maxBigrams, lists);
    return lists;
}

NgramCounters& ngramCounters() {
    thread_local NgramCounters counters;
    return counters;
}

}  // namespace text_ngrams_detail
