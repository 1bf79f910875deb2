#pragma once
// Seeded inputs that are the same bytes on every machine: a fixed generator (no standard
// library distribution, whose output may differ between library versions) and a few
// shapes of data the archiver treats differently.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// SplitMix64: 64 bits of state, each output a fixed mix of the next state.
class FixedRandom {
public:
    explicit FixedRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // A value in [0, bound), bound >= 1, from the high half of one output.
    uint32_t below(uint32_t bound);

private:
    uint64_t state_;
};

using Bytes = std::vector<unsigned char>;

// English-like prose: words drawn with a falling weight from a fixed list, sentences with
// capitals, commas and full stops, lines of at most 72 characters ending in "\n", a blank
// line between paragraphs.
Bytes textLike(uint64_t seed, size_t length);
// Prose from a vocabulary of made-up words with little repetition: many new long contexts,
// so a small model pool soon fills.
Bytes wordSalad(uint64_t seed, size_t length);
// Program-like binary: byte runs from a sparse first-order chain, tables of 32-bit
// little-endian values that climb by a fixed stride, zero runs, and NUL-ended names.
Bytes binaryLike(uint64_t seed, size_t length);
// Fixed-step records of `step` bytes (step >= 20): a 32-bit counter, a 16-bit random walk,
// a 16-bit category of six, a 32-bit climbing time stamp, the category's name padded with
// NULs to 8 bytes, then bytes fixed by their column and the category.
Bytes records(uint64_t seed, size_t count, size_t step);
// DNA lines: 60 letters of ACGT and "\n"; random letters with now and then a repeat of an
// earlier stretch.
Bytes dnaLines(uint64_t seed, size_t length);
// A PCM WAVE file of 16-bit mono samples: two integer tones and a little noise.
Bytes waveMono16(uint64_t seed, size_t samples);

}  // namespace testing_support
