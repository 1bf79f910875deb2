// The four stages of the text transform on small inputs: line ends, capitals, n-grams and
// the header, each against hand-worked expectations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "codecs/code_pages.h"
#include "codecs/text_caps.h"
#include "codecs/text_eolns.h"
#include "codecs/text_header.h"
#include "codecs/text_ngrams.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The stages over memory buffers, vector in and vector out.
template <class Stage>
std::vector<uint8_t> collect(Stage stage) {
    std::vector<uint8_t> out;
    VectorTextSink sink{&out};
    stage(sink);
    return out;
}
std::vector<uint8_t> caps(const std::vector<uint8_t>& in, const CodePageTables& t, uint8_t end) {
    return collect([&](VectorTextSink& s) { encodeCaps(MemoryText{in}, t, end, s); });
}
std::vector<uint8_t> uncaps(const std::vector<uint8_t>& in, size_t n, const CodePageTables& t, uint8_t end) {
    return collect([&](VectorTextSink& s) { decodeCaps(MemoryText{in}, n, t, end, s); });
}
std::vector<uint8_t> substitute(const std::vector<uint8_t>& in, const NgramLists& lists) {
    return collect([&](VectorTextSink& s) { substituteNgrams(MemoryText{in}, lists, s); });
}
std::vector<uint8_t> expand(const std::vector<uint8_t>& in, int trigrams, int bigrams, size_t n) {
    return collect([&](VectorTextSink& s) { expandNgrams(MemoryText{in}, trigrams, bigrams, n, s); });
}
std::vector<uint8_t> restore(const std::vector<uint8_t>& in, const FlagList& flags, EolnMode mode, size_t n) {
    return collect([&](VectorTextSink& s) { restoreEolns(MemoryText{in}, flags, mode, n, s); });
}
FlagList flagList(const std::string& bits) {
    FlagList f;
    for (char c : bits) f.push(c == '1');
    return f;
}

// Lines of words, joined by `eoln`, at least `minLength` bytes long.
std::string wordLines(const std::string& eoln, size_t minLength) {
    std::string s;
    while (s.size() < minLength) s += "the quick brown fox jumps over it" + eoln;
    return s;
}

TEST(CodePages, EachSetCoversItsLatinAndRussianCapitals) {
    struct Case {
        unsigned page;
        uint8_t capitalA, smallA, capitalYo, smallYo, capitalR, smallR;
    };
    const Case cases[] = {
        {0, 0xC0, 0xE0, 0xA8, 0xB8, 0xD0, 0xF0},  // CP1251
        {1, 0x80, 0xA0, 0xF0, 0xF1, 0x90, 0xE0},  // CP866
        {2, 0xE1, 0xC1, 0xB3, 0xA3, 0xF2, 0xD2},  // KOI8-R
    };
    for (const Case& c : cases) {
        const CodePageTables& t = codePageTables(c.page);
        int capitals = 0;
        for (int b = 0; b < 256; ++b) capitals += t.isUpper[b];
        EXPECT_EQ(capitals, 59) << c.page;
        EXPECT_EQ(t.toLower['Q'], 'q');
        EXPECT_EQ(t.toLower[c.capitalA], c.smallA) << c.page;
        EXPECT_EQ(t.toLower[c.capitalYo], c.smallYo) << c.page;
        EXPECT_EQ(t.toLower[c.capitalR], c.smallR) << c.page;
        EXPECT_EQ(t.toUpper[c.smallR], c.capitalR) << c.page;
        for (int b = 0; b < 256; ++b) {
            if (t.isUpper[b]) EXPECT_EQ(t.toUpper[t.toLower[b]], b) << c.page << " " << b;
            else EXPECT_EQ(t.toLower[b], b) << c.page << " " << b;
        }
    }
    try {
        codePageTables(3);
        FAIL() << "code page 3 accepted";
    } catch (const OrvikError& e) {
        EXPECT_STREQ(e.what(), "unknown codepage for text compression");
    }
}

TEST(DetectEolnMode, PicksTheDominantKindOnlyWhenLinesAreWordSeparators) {
    struct Case {
        std::string name;
        std::string text;
        bool coderOn;
        EolnMode expected;
    };
    const Case cases[] = {
        {"LF text", wordLines("\n", 1200), true, EolnMode::Lf},
        {"CR LF text", wordLines("\r\n", 1200), true, EolnMode::CrLf},
        {"CR text", wordLines("\r", 1200), true, EolnMode::Cr},
        {"switched off", wordLines("\n", 1200), false, EolnMode::Off},
        {"under 1,000 bytes", wordLines("\n", 900).substr(0, 999), true, EolnMode::Off},
        {"indented lines", wordLines("\n  ", 1200), true, EolnMode::Off},
        {"too few spaces", std::string(1200, 'x') + "\n\n\n", true, EolnMode::Off},
        {"mixed kinds", wordLines("\n", 600) + wordLines("\r", 600), true, EolnMode::Off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectEolnMode(MemoryText{bytes(c.text)}, c.coderOn), c.expected) << c.name;
}

TEST(ReplaceEolns, SpacesStandForLineEndsOfTheChosenKindOnly) {
    struct Case {
        EolnMode mode;
        std::string in, out, flags;
    };
    const Case cases[] = {
        {EolnMode::Lf, "a b\nc\r\nd", "a b c\r d", "011"},
        {EolnMode::CrLf, "a\r\nb \nc\r", "a b \nc\r", "10"},
        {EolnMode::Cr, "a\rb\r\n", "a b \n", "11"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in = bytes(c.in);
        FlagList flags;
        std::vector<uint8_t> t = collect([&](VectorTextSink& s) { replaceEolns(MemoryText{in}, c.mode, s, flags); });
        EXPECT_EQ(text(t), c.out);
        EXPECT_EQ(flags, flagList(c.flags));
        EXPECT_EQ(text(restore(t, flags, c.mode, c.in.size())), c.in);
    }
}

TEST(RestoreEolns, RunningOutOfInputOrFlagsIsAnError) {
    FlagList flags = flagList("1");
    EXPECT_THROW(restore(bytes("a b c"), flags, EolnMode::Lf, 5), OrvikError);
    EXPECT_THROW(restore(bytes("ab"), flags, EolnMode::Lf, 5), OrvikError);
    EXPECT_THROW(restore(bytes("a "), flags, EolnMode::CrLf, 2), OrvikError);
}

TEST(Caps, EscapesCapitalsAndSpacesPunctuation) {
    const CodePageTables& latin = codePageTables(0);
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"NASA.", std::string("Bnasa@ .")},
        {"The End", "Athe Aend"},
        {"a,b", "a ,b"},
        {"x\r\n", "x \r \n"},
        {"I", "Ai"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> capsText = caps(bytes(c.in), latin, '@');
        EXPECT_EQ(text(capsText), c.out) << c.in;
        EXPECT_EQ(text(uncaps(capsText, c.in.size(), latin, '@')), c.in) << c.in;
    }
    EXPECT_EQ(text(caps(bytes("OK"), latin, 'C')), "BokC");
}

TEST(Caps, LoneLineFeedInCrLfTextComesBackThroughTheFinalPunctuationStep) {
    // After the line-end stage a CR LF text keeps its odd LF; the text ends in it.
    const CodePageTables& latin = codePageTables(0);
    std::string spaced = "one two three\n";
    std::vector<uint8_t> capsText = caps(bytes(spaced), latin, '@');
    EXPECT_EQ(text(capsText), "one two three \n");
    EXPECT_EQ(text(uncaps(capsText, spaced.size(), latin, '@')), spaced);
}

TEST(Caps, Koi8rCapitalsAreLoweredAndRestored) {
    const CodePageTables& koi = codePageTables(2);
    // "Мир ДОМ" in KOI8-R: a single capital and a run of three.
    std::vector<uint8_t> in = {0xED, 0xC9, 0xD2, ' ', 0xE4, 0xEF, 0xED};
    std::vector<uint8_t> expected = {'A', 0xCD, 0xC9, 0xD2, ' ', 'B', 0xC4, 0xCF, 0xCD, '@'};
    std::vector<uint8_t> capsText = caps(in, koi, '@');
    EXPECT_EQ(capsText, expected);
    EXPECT_EQ(uncaps(capsText, in.size(), koi, '@'), in);
}

TEST(Caps, DamagedInputEndsWithAnError) {
    const CodePageTables& latin = codePageTables(0);
    const std::string cases[] = {"Bab", "A", ".x", "abc"};
    for (const std::string& c : cases)
        EXPECT_THROW(uncaps(bytes(c), 5, latin, '@'), OrvikError) << c;
}

// A text with one trigram and one bigram far above their thresholds.
std::vector<uint8_t> ngramText() {
    std::string s;
    for (int i = 0; i < 1500; ++i) s += "qxz ab ";
    return bytes(s);
}

TEST(Ngrams, NothingReachingItsThresholdLeavesTheTextAsItIs) {
    std::vector<uint8_t> caps = bytes("few words here and there");
    NgramLists lists = selectNgrams(MemoryText{caps}, caps.size(), false);
    EXPECT_EQ(lists.trigramCount, 0);
    EXPECT_EQ(lists.bigramCount, 0);
    // The copy loop stops two bytes short and the two bytes after it end the stream, so
    // the stream is the capitals-stage text itself, not the text plus two bytes.
    EXPECT_EQ(substitute(caps, lists), caps);
    EXPECT_EQ(text(substitute(bytes("a"), lists)), std::string("a\0", 2));
}

TEST(Ngrams, SelectionTakesTheCommonestAboveTheThresholds) {
    std::vector<uint8_t> caps = ngramText();
    NgramLists lists = selectNgrams(MemoryText{caps}, caps.size(), false);
    ASSERT_EQ(lists.trigramCount, 1);
    EXPECT_EQ(lists.trigrams[0], uint32_t('q' | 'x' << 8 | 'z' << 16));
    // Every pair counts 1,500 here, below the bigram threshold of 2,000.
    ASSERT_EQ(lists.bigramCount, 0);

    std::string more;
    for (int i = 0; i < 2100; ++i) more += "ab ";
    lists = selectNgrams(MemoryText{bytes(more)}, more.size(), false);
    ASSERT_EQ(lists.bigramCount, 1);
    EXPECT_EQ(lists.bigrams[0], uint16_t('a' | 'b' << 8));
}

TEST(Ngrams, FirstUseOfACodeIsPrecededByItsLetters) {
    NgramLists lists;
    lists.trigrams[0] = 't' | 'h' << 8 | 'e' << 16;
    lists.trigramCount = 1;
    lists.bigrams[0] = 'o' | 'f' << 8;
    lists.bigramCount = 1;
    std::vector<uint8_t> caps = bytes("the of the of x");
    std::vector<uint8_t> packed = substitute(caps, lists);
    EXPECT_EQ(text(packed), "theD ofN D N x");
    EXPECT_EQ(expand(packed, 1, 1, caps.size()), caps);
}

TEST(Ngrams, RoundTripOfASelectedSet) {
    std::vector<uint8_t> caps = ngramText();
    NgramLists lists = selectNgrams(MemoryText{caps}, caps.size(), false);
    std::vector<uint8_t> packed = substitute(caps, lists);
    EXPECT_LT(packed.size(), caps.size());
    EXPECT_EQ(expand(packed, lists.trigramCount, lists.bigramCount, caps.size()), caps);
}

TEST(Ngrams, DerivedBigramsOfOrvikExp) {
    // Five distinct trigrams: the four commonest lend nothing, the fifth lends its count
    // to both of its pairs.
    std::string s;
    for (int i = 0; i < 600; ++i) s += "abcd efgh ijkl mnop qrs ";
    NgramLists lists = selectNgrams(MemoryText{bytes(s)}, s.size(), true);
    EXPECT_GT(lists.trigramCount, 0);
    bool found = false;
    for (int j = 0; j < lists.bigramCount; ++j) found |= lists.bigrams[j] != 0;
    EXPECT_TRUE(found);
}

TEST(Ngrams, DamagedInputEndsWithAnError) {
    EXPECT_THROW(expand(bytes("ab"), 0, 0, 5), OrvikError);
    EXPECT_THROW(expand(bytes("abcDD"), 1, 0, 5), OrvikError);
}

TEST(TextHeader, FourteenOrEighteenBytesLittleEndian) {
    TextHeader h;
    h.eolnMode = EolnMode::Off;
    h.textLength = 0x01020304;
    h.capsLength = 0x0A0B0C0D;
    h.ngramCounts = 0x86;
    h.packedLength = 5;
    std::vector<uint8_t> off = writeTextHeader(h);
    std::vector<uint8_t> expected = {3, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x86, 5, 0, 0, 0};
    EXPECT_EQ(off, expected);
    h.eolnMode = EolnMode::CrLf;
    h.eolnLength = 7;
    std::vector<uint8_t> on = writeTextHeader(h);
    ASSERT_EQ(on.size(), 18u);
    EXPECT_EQ(on[5], 7);
    TextHeader back = readTextHeader(on);
    EXPECT_EQ(back.eolnLength, 7u);
    EXPECT_EQ(back.trigramCount(), 6);
    EXPECT_EQ(back.bigramCount(), 8);
    EXPECT_THROW(readTextHeader(std::span(on).first(17)), OrvikError);
    on[0] = 4;
    EXPECT_THROW(readTextHeader(on), OrvikError);
}

}  // namespace
