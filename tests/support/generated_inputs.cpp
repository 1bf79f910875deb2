/*
 * Builds test data whose bytes depend only on the arguments: each generator seeds its own
 * FixedRandom and appends until the requested length or count is reached. The order of draws is
 * part of the result, so adding, dropping or moving a draw changes the output from there on.
 * textLike and wordSalad choose the words, while a shared ProseWriter adds case, punctuation and
 * line breaks, drawing from the same random source between words.
 */
#include "support/generated_inputs.h"

#include <string>

namespace testing_support {

// The added constant is odd, so the state passes through all 2^64 values before one repeats. The
// mixing works on a copy and never feeds back into the state; overflow simply wraps.
uint64_t FixedRandom::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Scales a 32-bit draw h to h * bound / 2^32, so a call uses exactly one output, with no retry
// loop. With bound 6, h = 0x80000000 gives 3 and the largest h gives 5.
uint32_t FixedRandom::below(uint32_t bound) { return uint32_t(((next() >> 32) * uint64_t(bound)) >> 32); }

namespace {

// Position sets frequency in textLike, so reordering or extending the list changes its output for
// a given seed. Entries must be non-empty and start with a lower-case letter, because ProseWriter
// capitalises the first character by arithmetic.
const char* const commonWords[] = {
    "the",    "of",     "and",    "to",     "in",      "a",      "is",     "that",   "for",     "it",
    "as",     "was",    "with",   "be",     "by",      "on",     "not",    "he",     "this",    "are",
    "or",     "his",    "from",   "at",     "which",   "but",    "have",   "an",     "had",     "they",
    "you",    "were",   "their",  "one",    "all",     "we",     "can",    "her",    "has",     "there",
    "been",   "if",     "more",   "when",   "will",    "would",  "who",    "so",     "no",      "she",
    "other",  "its",    "may",    "these",  "what",    "them",   "than",   "some",   "him",     "time",
    "into",   "only",   "do",     "could",  "new",     "about",  "two",    "first",  "then",    "any",
    "like",   "my",     "now",    "over",   "such",    "our",    "man",    "me",     "even",    "most",
    "made",   "after",  "also",   "did",    "many",    "before", "must",   "through", "years",  "where",
    "much",   "your",   "way",    "well",   "down",    "should", "because", "each",  "just",    "those",
    "people", "how",    "too",    "little", "state",   "good",   "very",   "make",   "world",   "still",
    "own",    "see",    "men",    "work",   "long",    "get",    "here",   "between", "both",   "life",
    "being",  "under",  "never",  "day",    "same",    "another", "know",  "while",  "last",    "might",
    "us",     "great",  "old",    "year",   "off",     "come",   "since",  "against", "go",     "came",
    "right",  "used",   "take",   "three",  "house",   "water",  "river",  "letter", "archive", "morning",
};
constexpr uint32_t commonWordCount = sizeof commonWords / sizeof commonWords[0];

// Wraps a stream of words into sentences, lines and paragraphs.
class ProseWriter {
public:
    // Keeps a reference, so the generator must outlive the writer.
    ProseWriter(FixedRandom& random, size_t length) : random_(random), length_(length) {}
    bool full() const { return out_.size() >= length_; }

    void word(std::string w) {
        if (sentenceStart_) w[0] = char(w[0] - 'a' + 'A');
        sentenceStart_ = false;
        ++wordsInSentence_;
        // A comma is possible from the fifth word and a full stop from the sixth, but only when
        // the comma draw fails: 0.88 * 0.14, or about 12% per word. Short-circuiting means short
        // sentences use no draws here.
        if (wordsInSentence_ > 4 && random_.below(100) < 12) {
            w += ",";
        } else if (wordsInSentence_ > 5 && random_.below(100) < 14) {
            w += ".";
            sentenceStart_ = true;
            wordsInSentence_ = 0;
            // Only noted here, because the word itself has not been written yet.
            if (random_.below(100) < 15) paragraphEnd_ = true;
        }
        // Punctuation is already part of w, so it counts towards the width. At column 66 a word of
        // 5 reaches 72 and stays; one of 6 moves to the next line.
        if (column_ > 0 && column_ + 1 + w.size() > 72) {
            put("\n");
            column_ = 0;
        }
        if (column_ > 0) put(" ");
        put(w);
        // The extra one is the space written above, so column_ must still hold its old value in
        // this test.
        column_ += w.size() + (column_ > 0 ? 1 : 0);
        if (paragraphEnd_) {
            put("\n\n");
            column_ = 0;
            paragraphEnd_ = false;
        }
    }

    Bytes finish() {
        // The last word usually overshoots, so the text may end in the middle of a word.
        out_.resize(length_);
        return std::move(out_);
    }

private:
    void put(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }

    FixedRandom& random_;
    size_t length_;
    Bytes out_;
    size_t column_ = 0;
    int wordsInSentence_ = 0;
    bool sentenceStart_ = true;
    bool paragraphEnd_ = false;
};

}  // namespace

Bytes textLike(uint64_t seed, size_t length) {
    FixedRandom random(seed);
    ProseWriter prose(random, length);
    while (!prose.full()) {
        // The smaller of two draws: early words of the list come far more often.
        const uint32_t a = random.below(commonWordCount), b = random.below(commonWordCount);
        // With 150 words, "the" wins 299 of the 22500 possible pairs and "morning" just 1.
        prose.word(commonWords[a < b ? a : b]);
    }
    return prose.finish();
}

Bytes wordSalad(uint64_t seed, size_t length) {
    static const char consonants[] = "bcdfghjklmnprstvwz";
    static const char vowels[] = "aeiouy";
    FixedRandom random(seed);
    ProseWriter prose(random, length);
    while (!prose.full()) {
        std::string w;
        const uint32_t syllables = 1 + random.below(4);
        for (uint32_t s = 0; s < syllables; ++s) {
            // The -1 keeps the string's closing NUL out of the choice. Separate statements also
            // fix the order of the draws.
            w += consonants[random.below(sizeof consonants - 1)];
            w += vowels[random.below(sizeof vowels - 1)];
            if (random.below(3) == 0) w += consonants[random.below(sizeof consonants - 1)];
        }
        prose.word(w);
    }
    return prose.finish();
}

Bytes binaryLike(uint64_t seed, size_t length) {
    FixedRandom random(seed);
    // Each byte value may be followed by one of four others.
    unsigned char successors[256][4];
    // The four draws of a row may coincide, so some values have fewer distinct successors.
    for (auto& row : successors)
        for (auto& s : row) s = static_cast<unsigned char>(random.below(256));
    Bytes out;
    unsigned char last = 0;
    while (out.size() < length) {
        switch (random.below(4)) {
            case 0: {
                const uint32_t n = 16 + random.below(48);
                // last outlives the segment, so the next chain run resumes from the byte where
                // this one stopped.
                for (uint32_t i = 0; i < n; ++i) out.push_back(last = successors[last][random.below(4)]);
                break;
            }
            case 1: {
                // The mask clears the low four bits and the top byte, so tables start at a
                // multiple of 16 and, with strides of 4 to 32, stay aligned to 4.
                uint32_t value = uint32_t(random.next()) & 0x00FFFFF0u;
                const uint32_t stride = 4u << random.below(4);
                const uint32_t n = 4 + random.below(12);
                for (uint32_t i = 0; i < n; ++i, value += stride)
                    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
                break;
            }
            case 2:
                out.insert(out.end(), 4 + random.below(28), 0);
                break;
            default: {
                const uint32_t n = 3 + random.below(10);
                for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>('a' + random.below(26)));
                out.push_back(0);
                break;
            }
        }
    }
    out.resize(length);
    return out;
}

// The fixed fields take 12 bytes and the name 8, so a record is exactly step bytes long only when
// step is at least 20.
Bytes records(uint64_t seed, size_t count, size_t step) {
    FixedRandom random(seed);
    Bytes out;
    static const char names[6][9] = {"north\0\0\0", "south\0\0\0", "east\0\0\0\0",
                                     "west\0\0\0\0", "centre\0\0", "harbour\0"};
    uint32_t walk = 30000, time = 1100000000u;
    auto put = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    for (size_t r = 0; r < count; ++r) {
        // Unsigned wrap-around makes this a move of -32 to +32: a draw of 0 adds 2^32 - 32, which
        // lowers walk by 32.
        walk += random.below(65) - 32;
        time += 1 + random.below(90);
        const uint32_t category = random.below(6);
        put(uint32_t(r), 4);
        put(walk, 2);
        put(category, 2);
        put(time, 4);
        // The name, then bytes that belong to their column (every fourth one also to the
        // category), so each byte pair of a record comes back one step later.
        for (size_t k = 12; k < step; ++k)
            out.push_back(static_cast<unsigned char>(k < 20 ? names[category][k - 12]
                                                            : 7 * k + (k % 4 == 0 ? 40 * category : 0)));
    }
    return out;
}

Bytes dnaLines(uint64_t seed, size_t length) {
    static const char bases[] = "ACGT";
    FixedRandom random(seed);
    Bytes letters;
    while (letters.size() < length) {
        // Now and then a stretch repeats an earlier one, as genomes do.
        if (letters.size() > 200 && random.below(8) == 0) {
            // The start lies at least 101 letters before the end and at most 99 are copied, so the
            // source never runs into the letters being added.
            const size_t from = random.below(uint32_t(letters.size() - 100));
            const size_t n = 20 + random.below(80);
            for (size_t i = 0; i < n; ++i) letters.push_back(letters[from + i]);
        } else {
            letters.push_back(static_cast<unsigned char>(bases[random.below(4)]));
        }
    }
    Bytes out;
    // Line feeds only make out longer than the letters read, so i stays within letters. With
    // length 60, the feed after the 60th letter is the one byte cut off below.
    for (size_t i = 0; out.size() < length; ++i) {
        out.push_back(letters[i]);
        if (i % 60 == 59) out.push_back('\n');
    }
    out.resize(length);
    return out;
}

Bytes waveMono16(uint64_t seed, size_t samples) {
    FixedRandom random(seed);
    Bytes out;
    auto put = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    auto spell = [&](const char* s) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(s[k]));
    };
    // The RIFF size counts everything after its own first 8 bytes, hence 36 header bytes plus the
    // data: 1000 samples give 2000 and 2036.
    const uint32_t dataBytes = uint32_t(samples * 2);
    spell("RIFF");
    put(36 + dataBytes, 4);
    spell("WAVE");
    spell("fmt ");
    put(16, 4);
    put(1, 2);          // PCM
    put(1, 2);          // mono
    put(22050, 4);      // samples per second
    put(22050 * 2, 4);  // bytes per second
    put(2, 2);          // bytes per frame
    put(16, 2);         // bits per sample
    spell("data");
    put(dataBytes, 4);
    // Two triangle waves of periods 50 and 77 samples; no floating point, so no rounding
    // differences between machines.
    auto triangle = [](size_t i, int period, int height) {
        const int p = int(i % size_t(period));
        const int half = period / 2;
        return (p < half ? p : period - p) * 2 * height / period - height / 2;
    };
    for (size_t i = 0; i < samples; ++i) {
        const int v = triangle(i, 50, 12000) + triangle(i, 77, 6000) + int(random.below(201)) - 100;
        // The sum stays within about 9200 of zero, so 16 bits hold it. Negative values keep their
        // two's complement form: -6000 becomes 0xE890, stored as 90 E8.
        put(uint32_t(int32_t(v)) & 0xFFFF, 2);
    }
    return out;
}

}  // namespace testing_support
