#pragma once
// N-gram stage of the text transform: the commonest letter trigrams and bigrams of the
// capitals-stage text get single code bytes ('D'..'M' for trigrams, 'N'..'Z' for bigrams),
// bytes that the capitals stage never leaves in the text.
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "codecs/text_byte_access.h"
#include "codecs/text_char_class.h"

constexpr int maxTrigrams = 10;
constexpr int maxBigrams = 13;
constexpr uint8_t firstTrigramCode = 68;  // 'D'
constexpr uint8_t firstBigramCode = 78;   // 'N'

// First character in the low byte of each value.
struct NgramLists {
    uint32_t trigrams[maxTrigrams] = {};
    uint16_t bigrams[maxBigrams] = {};
    int trigramCount = 0;
    int bigramCount = 0;
};

// Picks the codes for `text`; sizeHint (the text length before the capitals stage) sets
// the limits. derivedBigrams selects orvik-exp's rules: bigram counts come from the
// trigram counts and the limits switch at 1 MiB.
template <class Source>
NgramLists selectNgrams(const Source& text, size_t sizeHint, bool derivedBigrams);

// Each first use of a code is preceded by its letters. The output ends with the two bytes
// at and after the stop position (zeros past the end of the text).
template <class Source, class Sink>
void substituteNgrams(const Source& text, const NgramLists& lists, Sink& out);

// Inverse of substituteNgrams for lists of the given sizes; writes exactly textLength
// bytes and raises an error when the input runs out or a code overruns the target.
template <class Source, class Sink>
void expandNgrams(const Source& packed, int trigramCount, int bigramCount, size_t textLength, Sink& out);

namespace text_ngrams_detail {

// 2^24 trigram counters (one table for the process, kept at zero between texts) and
// 2^16 bigram counters; both remember which counters they touched, so a small text costs
// little.
class NgramCounters {
public:
    NgramCounters();
    ~NgramCounters();
    NgramCounters(const NgramCounters&) = delete;
    NgramCounters& operator=(const NgramCounters&) = delete;

    void addTrigram(uint32_t value) {
        if (trigramCounts[value]++ == 0) touchedTrigrams.push_back(value);
    }
    void addBigram(uint32_t value, uint32_t count) {
        if (bigramCounts[value] == 0) touchedBigrams.push_back(value);
        bigramCounts[value] += count;
    }
    // Zeroes what an interrupted count left behind.
    void clear();
    // Makes the lists from what was counted and leaves every counter at zero.
    NgramLists select(size_t sizeHint, bool derivedBigrams);

private:
    uint32_t* trigramCounts;
    std::vector<uint32_t> bigramCounts;
    std::vector<uint32_t> touchedTrigrams;
    std::vector<uint32_t> touchedBigrams;
};

NgramCounters& ngramCounters();

}  // namespace text_ngrams_detail

template <class Source>
NgramLists selectNgrams(const Source& p, size_t sizeHint, bool derivedBigrams) {
    text_ngrams_detail::NgramCounters& counters = text_ngrams_detail::ngramCounters();
    counters.clear();
    size_t c = p.size();
    auto isLetter = [](uint8_t b) { return charClass[b] == letterClass; };
    // Trigrams at every other position, two per step: (x0, x1, x2) and (x1, x2, x3).
    for (size_t i = 0; i + 3 < c; i += 2) {
        uint8_t x0 = p.at(i), x1 = p.at(i + 1), x2 = p.at(i + 2), x3 = p.at(i + 3);
        if (!isLetter(x1) || !isLetter(x2)) continue;
        if (isLetter(x0)) counters.addTrigram(x0 | x1 << 8 | uint32_t(x2) << 16);
        if (isLetter(x3)) counters.addTrigram(x1 | x2 << 8 | uint32_t(x3) << 16);
    }
    if (!derivedBigrams) {
        uint8_t previous = c > 0 ? p.at(0) : 0;
        for (size_t i = 1; i < c; ++i) {
            uint8_t b = p.at(i);
            if (isLetter(previous) && isLetter(b)) counters.addBigram(previous | b << 8, 1);
            previous = b;
        }
    }
    return counters.select(sizeHint, derivedBigrams);
}

template <class Source, class Sink>
void substituteNgrams(const Source& text, const NgramLists& lists, Sink& out) {
    bool marked[65536] = {};
    for (int j = 0; j < lists.bigramCount; ++j) marked[lists.bigrams[j]] = true;
    for (int j = 0; j < lists.trigramCount; ++j) marked[lists.trigrams[j] & 0xFFFF] = true;
    bool trigramPending[maxTrigrams], bigramPending[maxBigrams];
    for (bool& b : trigramPending) b = true;
    for (bool& b : bigramPending) b = true;

    int64_t c = int64_t(text.size());
    int64_t i = 0;
    while (i < c - 2) {
        uint8_t b0 = text.at(size_t(i)), b1 = text.at(size_t(i + 1));
        uint32_t pair = b0 | b1 << 8;
        if (marked[pair]) {
            uint8_t b2 = text.at(size_t(i + 2));
            uint32_t w = pair | uint32_t(b2) << 16;
            int t = 0;
            while (t < lists.trigramCount && lists.trigrams[t] != w) ++t;
            if (t < lists.trigramCount) {
                if (trigramPending[t]) {
                    out.push(b0);
                    out.push(b1);
                    out.push(b2);
                    trigramPending[t] = false;
                }
                out.push(uint8_t(firstTrigramCode + t));
                i += 3;
                continue;
            }
            int g = 0;
            while (g < lists.bigramCount && lists.bigrams[g] != pair) ++g;
            if (g < lists.bigramCount) {
                if (bigramPending[g]) {
                    out.push(b0);
                    out.push(b1);
                    bigramPending[g] = false;
                }
                out.push(uint8_t(firstBigramCode + g));
                i += 2;
                continue;
            }
        }
        out.push(b0);
        ++i;
    }
    out.push(text.at(size_t(i)));
    out.push(text.at(size_t(i + 1)));
}

template <class Source, class Sink>
void expandNgrams(const Source& packed, int trigramCount, int bigramCount, size_t textLength, Sink& out) {
    uint32_t trigrams[maxTrigrams] = {};
    uint16_t bigrams[maxBigrams] = {};
    bool trigramKnown[maxTrigrams] = {};
    bool bigramKnown[maxBigrams] = {};
    size_t w = 0;
    uint32_t recent = 0;  // the last three input bytes, the newest in bits 16..23
    auto put = [&](uint8_t b) {
        if (w >= textLength) raiseError("damaged text stream: n-gram past the text");
        out.push(b);
        ++w;
    };
    size_t n = packed.size();
    // put() advances w: the loop ends when the text is complete.
    const auto textComplete = [&] { return w >= textLength; };
    for (size_t j = 0; !textComplete(); ++j) {
        if (j >= n) raiseError("damaged text stream: n-grams run out");
        uint8_t b = packed.at(j);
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
}
