#pragma once
// N-gram stage of the text transform: the commonest letter trigrams and bigrams of the
// capitals-stage text get single code bytes ('D'..'M' for trigrams, 'N'..'Z' for bigrams),
// bytes that the capitals stage never leaves in the text.
#include <cstdint>
#include <span>
#include <vector>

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
NgramLists selectNgrams(std::span<const uint8_t> text, size_t sizeHint, bool derivedBigrams);

// Each first use of a code is preceded by its letters. The result ends with the two bytes
// at and after the stop position (zeros past the end of the text).
std::vector<uint8_t> substituteNgrams(std::span<const uint8_t> text, const NgramLists& lists);

// Inverse of substituteNgrams for lists of the given sizes; produces exactly textLength
// bytes and raises an error when the input runs out or a code overruns the target.
std::vector<uint8_t> expandNgrams(std::span<const uint8_t> packed, int trigramCount,
                                  int bigramCount, size_t textLength);
