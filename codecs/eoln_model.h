#pragma once
// The bit model that codes, for every space of the line-end-stage text, whether it stood
// for a line end: ten tables of counter pairs selected by contexts of the line so far and
// the neighbouring bytes, mixed by summing, coded with the range coder.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "codecs/code_pages.h"
#include "codecs/text_byte_access.h"
#include "codecs/text_char_class.h"
#include "ppmii/range_coder.h"

// orvik and orvik-exp use different contexts, table sizes and decay.
enum class EolnVariant : uint8_t { Orvik, OrvikExp };

// `spaced` is the line-end-stage text; flags holds one entry per space of it, 1 where the
// space was a line end. The coder must be bound to its output file.
template <class Source>
void codeEolnFlags(const Source& spaced, const FlagList& flags, const CodePageTables& tables,
                   EolnVariant variant, RangeCoder& coder);

// Returns one flag per space of `spaced`; the coder must be bound and started.
template <class Source>
FlagList decodeEolnFlags(const Source& spaced, const CodePageTables& tables, EolnVariant variant,
                         RangeCoder& coder);

namespace eoln_model_detail {

constexpr int tableCount = 10;

// A pair is stored as its distance from the starting counts (zeroCount 2, oneCount 1),
// so zero-filled memory is a fresh model.
struct CounterPair {
    uint16_t zeroExtra;
    uint16_t oneExtra;
};

// The ten tables of one variant in one block, kept for the process. The pairs a text
// changed are remembered and put back to zero when its coding ends.
class EolnTables {
public:
    explicit EolnTables(EolnVariant variant);
    ~EolnTables();
    EolnTables(const EolnTables&) = delete;
    EolnTables& operator=(const EolnTables&) = delete;

    CounterPair& pair(uint32_t index) { return pairs[index]; }
    uint32_t base(int table) const { return tableBase[table]; }
    void noteChanged(uint32_t index) {
        if (touched.size() < pairCount) touched.push_back(index);
        else everythingTouched = true;
    }
    void clear();

private:
    uint32_t pairCount = 0;
    uint32_t tableBase[tableCount] = {};
    CounterPair* pairs = nullptr;
    std::vector<uint32_t> touched;
    bool everythingTouched = false;
};

// The tables of the calling thread, so that texts may be coded on several threads at once.
EolnTables& tablesFor(EolnVariant variant);

// modelClass: bit 0 capital letter, bit 1 one of the bytes that often start a line.
std::array<uint8_t, 256> buildModelClass(const CodePageTables& tables);

constexpr uint32_t zeroStart = 2;
constexpr uint32_t oneStart = 1;

// Line lengths seen so far, shared by both variants.
struct LineState {
    uint32_t length = 0;  // characters of the current line so far
    uint32_t words = 0;   // spaces of the current line so far
    uint32_t recent[4] = {};
    int recentIndex = 0;
    uint32_t average = 0;  // the sum of the four recent lengths, each divided by 4

    void afterSpace(int flag) {
        if (flag) {
            average = average - (recent[recentIndex] >> 2) + (length >> 2);
            recent[recentIndex] = length;
            recentIndex = (recentIndex + 1) & 3;
            length = 0;
            words = 0;
        }
        ++length;
        ++words;
    }
};

// Walks the spaces of the text. The look-ahead positions only move forward, so each byte
// is scanned a bounded number of times however the spaces fall.
template <class Source>
class EolnWalker {
public:
    EolnWalker(const Source& spaced, const CodePageTables& codePage, EolnVariant variant)
        : text(spaced), variant(variant), tables(tablesFor(variant)), modelClass(buildModelClass(codePage)) {}
    ~EolnWalker() { tables.clear(); }
    EolnWalker(const EolnWalker&) = delete;
    EolnWalker& operator=(const EolnWalker&) = delete;

    void countLetter() { ++line.length; }

    // Selects the ten pairs for the space at a and returns the two frequencies.
    void select(size_t a, uint32_t& f0, uint32_t& f1) {
        if (variant == EolnVariant::Orvik) selectOrvik(a);
        else selectExp(a);
        uint32_t zeroSum = 0, oneSum = 0;
        for (uint32_t index : selected) {
            const CounterPair& p = tables.pair(index);
            zeroSum += p.zeroExtra;
            oneSum += p.oneExtra;
        }
        f0 = 2 + tableCount * zeroStart + zeroSum;
        f1 = 2 + tableCount * oneStart + oneSum;
    }

    void update(int flag) {
        for (uint32_t index : selected) {
            CounterPair& p = tables.pair(index);
            if (p.zeroExtra == 0 && p.oneExtra == 0) tables.noteChanged(index);
            uint32_t zero = p.zeroExtra + zeroStart;
            uint32_t one = p.oneExtra + oneStart;
            grow(flag ? one : zero);
            decay(flag ? zero : one);
            p.zeroExtra = uint16_t(zero - zeroStart);
            p.oneExtra = uint16_t(one - oneStart);
        }
        line.afterSpace(flag);
    }

private:
    static void grow(uint32_t& c) {
        if (c < 32768) c += 32;
    }
    void decay(uint32_t& c) const {
        if (variant == EolnVariant::Orvik && c > 1024) c /= 8;
        else if (c > 256) c /= 4;
        else if (c > 32) c /= 2;
    }

    // First position after a that is not a space (the text ends in 0 bytes).
    size_t nextNonSpace(size_t a) {
        if (nonSpace <= a) {
            nonSpace = a + 1;
            while (text.at(nonSpace) == ' ') ++nonSpace;
        }
        return nonSpace;
    }
    // First position after a that holds a space or a 0 byte.
    size_t nextWordEnd(size_t a) {
        if (wordEnd <= a) {
            wordEnd = a + 1;
            for (uint8_t b = text.at(wordEnd); b != ' ' && b != 0; b = text.at(wordEnd)) ++wordEnd;
        }
        return wordEnd;
    }

    void selectOrvik(size_t a) {
        uint32_t L = line.length;
        uint32_t B = std::min<uint32_t>(L, 79);
        uint32_t Cw = std::min<uint32_t>(line.words, 15);
        uint32_t g = a > 1 ? text.at(a - 1) : 0;
        uint32_t h = text.at(a + 1);
        size_t next = nextNonSpace(a);
        size_t i = next - a;
        uint32_t m = charClass[text.at(next)];
        uint32_t l = charClass[g];
        uint32_t NL = L + uint32_t(nextWordEnd(a) - (a + 1));  // the line if this space went on
        uint32_t X = 1;
        for (uint32_t r : line.recent)
            if (NL < r) X = 0;
        uint32_t Y = NL > line.average;
        uint32_t Z = NL < line.average;
        uint32_t k = modelClass[h];
        uint32_t i2 = i <= 2, i3 = i <= 3, i5 = i <= 5;
        uint32_t c[tableCount] = {
            ((((2 * X + Y) * 8 + l) * 8 + m) * 64 + (B >> 1)) * 2 + i2,
            512 * g + 128 * ((h >> 5) & 3) + 4 * (B >> 2) + 2 * i3 + X,
            ((((8 * k + m) * 8 + ((h >> 4) & 7)) * 16 + (B >> 3)) * 2 + i5) * 2 + X,
            (((Z * 256 + g) * 4 + ((h >> 3) & 3)) * 32 + (B >> 2)) * 8 + (Cw >> 1),
            (64 * h + ((B + 9) >> 1)) * 16 + Cw,
            1024 * h + 128 * l + 4 * ((B + 17) >> 2) + 2 * i2 + i5,
            512 * h + 64 * l + 4 * ((B + 19) >> 3) + (Cw >> 2),
            512 * h + 64 * l + 8 * ((B + 37) >> 4) + 4 * i2 + 2 * i5 + X,
            ((Y * 256 + g) * 32 + 8 * k + m) * 8 + (B >> 4),
            2048 * g + 8 * h + 2 * (Cw >> 2) + X,
        };
        for (int t = 0; t < tableCount; ++t) selected[t] = tables.base(t) + c[t];
    }

    void selectExp(size_t a) {
        uint32_t B = std::min<uint32_t>(line.length, 79);
        uint32_t Cw = std::min<uint32_t>(line.words, 15);
        uint32_t g = a > 0 ? text.at(a - 1) : 0;
        uint32_t h = text.at(a + 1);
        uint32_t l = charClass[g];
        uint32_t q = charClass[h];
        uint32_t Y = B > line.average;
        uint32_t Z = B < line.average;
        uint32_t c[tableCount] = {
            (((8 * Y + l) * 8 + q) * 64 + (B >> 1)) * 8 + (Cw >> 1),
            128 * g + 32 * ((h >> 5) & 3) + (B >> 2),
            ((8 * g + ((h >> 4) & 7)) * 16 + (B >> 3)) * 8 + (Cw >> 1),
            (((128 * Z + g) * 4 + ((h >> 3) & 3)) * 32 + (B >> 2)) * 8 + (Cw >> 1),
            (64 * h + ((B + 9) >> 1)) * 16 + Cw,
            256 * h + 32 * l + ((B + 17) >> 2),
            512 * h + 64 * l + 4 * ((B + 19) >> 3) + (Cw >> 2),
            ((4 * h + (g >> 6)) * 8 + ((B + 37) >> 4)) * 16 + Cw,
            ((256 * Y + g) * 256 + h) * 8 + (B >> 4),
            (256 * g + h) * 8 + (Cw >> 1),
        };
        for (int t = 0; t < tableCount; ++t) selected[t] = tables.base(t) + c[t];
    }

    const Source& text;
    EolnVariant variant;
    EolnTables& tables;
    std::array<uint8_t, 256> modelClass;
    LineState line;
    size_t nonSpace = 0;
    size_t wordEnd = 0;
    uint32_t selected[tableCount] = {};
};

}  // namespace eoln_model_detail

template <class Source>
void codeEolnFlags(const Source& spaced, const FlagList& flags, const CodePageTables& tables,
                   EolnVariant variant, RangeCoder& coder) {
    eoln_model_detail::EolnWalker<Source> walker(spaced, tables, variant);
    size_t next = 0;
    size_t n = spaced.size();
    for (size_t a = 0; a < n; ++a) {
        if (spaced.at(a) != ' ') {
            walker.countLetter();
            continue;
        }
        uint32_t f0, f1;
        walker.select(a, f0, f1);
        int flag = next < flags.size() ? flags[next] : 0;
        ++next;
        if (flag) coder.encodeFreq(f0, f1, f0 + f1);
        else coder.encodeFreq(0, f0, f0 + f1);
        walker.update(flag);
    }
}

template <class Source>
FlagList decodeEolnFlags(const Source& spaced, const CodePageTables& tables, EolnVariant variant,
                         RangeCoder& coder) {
    eoln_model_detail::EolnWalker<Source> walker(spaced, tables, variant);
    FlagList flags;
    size_t n = spaced.size();
    for (size_t a = 0; a < n; ++a) {
        if (spaced.at(a) != ' ') {
            walker.countLetter();
            continue;
        }
        uint32_t f0, f1;
        walker.select(a, f0, f1);
        int flag = coder.decodeFreqPair(f0, f1);
        flags.push(flag);
        walker.update(flag);
    }
    return flags;
}
