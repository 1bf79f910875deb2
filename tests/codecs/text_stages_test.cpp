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
#include "support/test_support.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The stages over memory buffers, vector in and vector out.
template <class Stage>
std::vector<uint8_t> collect(Stage stage) {
    // The sink holds only a pointer to this vector, so the stage must finish writing before the
    // function returns.
    std::vector<uint8_t> out;
    VectorTextSink sink{&out};
    stage(sink);
    return out;
}
// end is the byte that closes a run of capitals; encoder and decoder must be given the same one.
std::vector<uint8_t> caps(const std::vector<uint8_t>& in, const CodePageTables& t, uint8_t end) {
    return collect([&](VectorTextSink& s) { encodeCaps(MemoryText{in}, t, end, s); });
}
// n is the length of the original text. The decoder is told how much to produce and treats input
// that runs out before that as damage.
std::vector<uint8_t> uncaps(const std::vector<uint8_t>& in, size_t n, const CodePageTables& t, uint8_t end) {
    return collect([&](VectorTextSink& s) { decodeCaps(MemoryText{in}, n, t, end, s); });
}
std::vector<uint8_t> substitute(const std::vector<uint8_t>& in, const NgramLists& lists) {
    return collect([&](VectorTextSink& s) { substituteNgrams(MemoryText{in}, lists, s); });
}
// Takes only the number of codes and not the lists, because the letters of each code stand in the
// text before its first use.
std::vector<uint8_t> expand(const std::vector<uint8_t>& in, int trigrams, int bigrams, size_t n) {
    return collect([&](VectorTextSink& s) { expandNgrams(MemoryText{in}, trigrams, bigrams, n, s); });
}
std::vector<uint8_t> restore(const std::vector<uint8_t>& in, const FlagList& flags, EolnMode mode, size_t n) {
    return collect([&](VectorTextSink& s) { restoreEolns(MemoryText{in}, flags, mode, n, s); });
}
// One flag for each character; '1' is true and any other character false.
FlagList flagList(const std::string& bits) {
    FlagList f;
    for (char c : bits) f.push(c == '1');
    return f;
}

// Lines of words, joined by `eoln`, at least `minLength` bytes long.
std::string wordLines(const std::string& eoln, size_t minLength) {
    // Six spaces to each line end, so 4 x 6 = 24 meets the 15 that the detector needs. Only whole
    // lines are added, so the text can run past minLength: 1,200 with LF gives 36 lines of 34
    // bytes, 1,224 in all.
    std::string s;
    while (s.size() < minLength) s += "the quick brown fox jumps over it" + eoln;
    return s;
}

TEST(CodePages, EachSetCoversItsLatinAndRussianCapitals) {
    struct Case {
        unsigned page;
        uint8_t capitalA, smallA, capitalYo, smallYo, capitalR, smallR;
    };
    // The small letters are not at a fixed distance from the capitals. In CP866 the first probe
    // goes from 0x80 to 0xA0, 0x20 up, but 0x90 goes to 0xE0, 0x50 up; in KOI8-R the small letters
    // lie 0x20 below. Yo sits outside the ranges of the other letters in each page, so it gets its
    // own probe.
    const Case cases[] = {
        {0, 0xC0, 0xE0, 0xA8, 0xB8, 0xD0, 0xF0},  // CP1251
        {1, 0x80, 0xA0, 0xF0, 0xF1, 0x90, 0xE0},  // CP866
        {2, 0xE1, 0xC1, 0xB3, 0xA3, 0xF2, 0xD2},  // KOI8-R
    };
    for (const Case& c : cases) {
        const CodePageTables& t = codePageTables(c.page);
        int capitals = 0;
        for (int b = 0; b < 256; ++b) capitals += t.isUpper[b];
        // 26 Latin and 33 Russian capitals.
        EXPECT_EQ(capitals, 59) << c.page;
        EXPECT_EQ(t.toLower['Q'], 'q');
        EXPECT_EQ(t.toLower[c.capitalA], c.smallA) << c.page;
        EXPECT_EQ(t.toLower[c.capitalYo], c.smallYo) << c.page;
        EXPECT_EQ(t.toLower[c.capitalR], c.smallR) << c.page;
        EXPECT_EQ(t.toUpper[c.smallR], c.capitalR) << c.page;
        // Lowering a capital must be reversible, or the capitals stage could not restore it, and a
        // byte that is no capital must pass through unchanged.
        for (int b = 0; b < 256; ++b) {
            if (t.isUpper[b]) EXPECT_EQ(t.toUpper[t.toLower[b]], b) << c.page << " " << b;
            else EXPECT_EQ(t.toLower[b], b) << c.page << " " << b;
        }
    }
    // The message itself is compared, which EXPECT_THROW alone would not do.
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
    // Each text that must stay Off breaks one rule: the indented one opens nearly every line with
    // a space, the one of x has no spaces at all, and the mixed one has 18 LF and 18 CR line ends,
    // so neither kind is four times the other.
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

// Exactly `length` bytes: `lineEnds` lone LFs, `spaces` spaces of which the first
// `indented` open the lines after the first ones, `loneCrs` CRs between letters, and
// letters up to the length. The text ends in a letter, so every line end is counted.
std::string shapedText(int lineEnds, int spaces, int indented, int loneCrs, size_t length) {
    // Each space and each line end is followed by a letter, so the counts are exactly those asked
    // for. The padding adds letters only; nothing is ever cut, so length has to be at least that
    // of the shaped part.
    std::string s = "w";
    for (int i = indented; i < spaces; ++i) s += " w";
    for (int j = 1; j <= lineEnds; ++j) s += j <= indented ? "\n w" : "\nw";
    for (int i = 0; i < loneCrs; ++i) s += "\rw";
    if (s.size() < length) s += std::string(length - s.size(), 'x');
    return s;
}

TEST(DetectEolnMode, EachConditionHoldsAtItsBoundary) {
    struct Case {
        std::string name;
        std::string text;
        EolnMode expected;
    };
    // In each pair the other conditions hold with room to spare, so the one under test decides.
    // The indent cases, for example, have 4 x 60 = 240 against 15 x 9 = 135 for the spaces, and
    // one indent more gives 3 x 7 = 21 against 18.
    const Case cases[] = {
        // 4 x spaces >= 15 x line ends: 4 x 30 = 15 x 8.
        {"spaces at the limit", shapedText(8, 30, 0, 0, 1200), EolnMode::Lf},
        {"one space short", shapedText(8, 29, 0, 0, 1200), EolnMode::Off},
        // 3 x indented line starts <= 2 x line ends: 3 x 6 = 2 x 9.
        {"indents at the limit", shapedText(9, 60, 6, 0, 1200), EolnMode::Lf},
        {"one indent too many", shapedText(9, 60, 7, 0, 1200), EolnMode::Off},
        // line ends of the dominant kind >= 4 x the others: 8 = 4 x 2.
        {"other kinds at the limit", shapedText(8, 40, 0, 2, 1200), EolnMode::Lf},
        {"one other line end too many", shapedText(8, 40, 0, 3, 1200), EolnMode::Off},
        {"1,000 bytes", shapedText(8, 40, 0, 0, 1000), EolnMode::Lf},
        {"999 bytes", shapedText(8, 40, 0, 0, 999), EolnMode::Off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectEolnMode(MemoryText{bytes(c.text)}, true), c.expected) << c.name;
}

TEST(DetectEolnMode, CorpusTexts) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found";
    // The Russian fortunes average three spaces per line end, short of the 3.75 the stage
    // asks for, so they keep their line ends; the English texts have long lines.
    struct Case {
        const char* file;
        EolnMode expected;
    };
    const Case cases[] = {
        {"english-fortunes.txt", EolnMode::Lf},
        {"english-kjv-pentateuch.txt", EolnMode::Lf},
        {"russian-cp1251.txt", EolnMode::Off},
        {"russian-cp866.txt", EolnMode::Off},
        {"russian-koi8-r.txt", EolnMode::Off},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> all = testing_support::readWholeFile(testing_support::corpusFile(c.file));
        EXPECT_EQ(detectEolnMode(MemoryText{all}, true), c.expected) << c.file;
    }
}

TEST(ReplaceEolns, SpacesStandForLineEndsOfTheChosenKindOnly) {
    struct Case {
        EolnMode mode;
        std::string in, out, flags;
    };
    // Each space in the output has one flag, 1 for a replaced line end and 0 for a real space. In
    // the LF case the flags 011 are the real space, the first LF, and the LF of the CR LF pair,
    // whose CR stays in the text. In CR LF mode the lone LF and the lone CR stay and get no flag.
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
        // The original length is needed because a CR LF pair shrinks to one space: the second case
        // goes from eight bytes to seven.
        EXPECT_EQ(text(restore(t, flags, c.mode, c.in.size())), c.in);
    }
}

TEST(RestoreEolns, RunningOutOfInputOrFlagsIsAnError) {
    // With a single flag, "a b c" has none left for its second space. "ab" ends after two of the
    // five bytes wanted, and "a " in CR LF mode would need three bytes where two are allowed.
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
    // 'A' marks one capital and 'B' a run of them, which the end byte closes. Punctuation and line
    // ends get a space in front, so CR and LF each get their own. A capital with nothing after it,
    // as in "I", counts as a single one.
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
    // A run that reaches the end of the text is closed as well, and with whatever end byte the
    // caller chose.
    EXPECT_EQ(text(caps(bytes("OK"), latin, 'C')), "BokC");
}

TEST(Caps, LoneLineFeedInCrLfTextComesBackThroughTheFinalPunctuationStep) {
    // After the line-end stage a CR LF text keeps its odd LF; the text ends in it.
    const CodePageTables& latin = codePageTables(0);
    std::string spaced = "one two three\n";
    // 14 bytes become 15. The decoder has to drop the inserted space and still deliver the LF as
    // its last byte, with no input left after it.
    std::vector<uint8_t> capsText = caps(bytes(spaced), latin, '@');
    EXPECT_EQ(text(capsText), "one two three \n");
    EXPECT_EQ(text(uncaps(capsText, spaced.size(), latin, '@')), spaced);
}

TEST(Caps, Koi8rCapitalsAreLoweredAndRestored) {
    const CodePageTables& koi = codePageTables(2);
    // "Мир ДОМ" in KOI8-R: a single capital and a run of three.
    std::vector<uint8_t> in = {0xED, 0xC9, 0xD2, ' ', 0xE4, 0xEF, 0xED};
    // Each KOI8-R small letter here is its capital minus 0x20, so 0xED becomes 0xCD. The run of
    // three reaches the end of the text and still gets its closing '@'.
    std::vector<uint8_t> expected = {'A', 0xCD, 0xC9, 0xD2, ' ', 'B', 0xC4, 0xCF, 0xCD, '@'};
    std::vector<uint8_t> capsText = caps(in, koi, '@');
    EXPECT_EQ(capsText, expected);
    EXPECT_EQ(uncaps(capsText, in.size(), koi, '@'), in);
}

TEST(Caps, WholeRussianAlphabetInEachCodePage) {
    // А..Я with Ё after Е, capitals and small letters, as each code page spells them.
    struct Case {
        unsigned page;
        const char* capitals;
        const char* smalls;
    };
    const Case cases[] = {
        {0,
         "\xC0\xC1\xC2\xC3\xC4\xC5\xA8\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5"
         "\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF",
         "\xE0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5"
         "\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"},
        {1,
         "\x80\x81\x82\x83\x84\x85\xF0\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95"
         "\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F",
         "\xA0\xA1\xA2\xA3\xA4\xA5\xF1\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xE0\xE1\xE2\xE3\xE4\xE5"
         "\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"},
        {2,
         "\xE1\xE2\xF7\xE7\xE4\xE5\xB3\xF6\xFA\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF2\xF3\xF4\xF5\xE6\xE8"
         "\xE3\xFE\xFB\xFD\xFF\xF9\xF8\xFC\xE0\xF1",
         "\xC1\xC2\xD7\xC7\xC4\xC5\xA3\xD6\xDA\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD2\xD3\xD4\xD5\xC6\xC8"
         "\xC3\xDE\xDB\xDD\xDF\xD9\xD8\xDC\xC0\xD1"},
    };
    for (const Case& c : cases) {
        const CodePageTables& t = codePageTables(c.page);
        std::vector<uint8_t> capitals = bytes(c.capitals), smalls = bytes(c.smalls);
        // The loop below uses one index for both strings, so their lengths have to match before it
        // starts.
        ASSERT_EQ(capitals.size(), 33u);
        ASSERT_EQ(smalls.size(), 33u);
        // The whole alphabet in capitals is one run; each letter alone is a single capital.
        std::vector<uint8_t> run = bytes(std::string("B") + c.smalls + "@");
        EXPECT_EQ(caps(capitals, t, '@'), run) << c.page;
        EXPECT_EQ(uncaps(run, capitals.size(), t, '@'), capitals) << c.page;
        // Small letters need no escape, and none of their codes may be taken for a capital or for
        // punctuation.
        EXPECT_EQ(caps(smalls, t, '@'), smalls) << c.page;
        // A capital followed by its own small letter: the escape replaces nothing, so two bytes
        // become three and both letters end up small.
        for (size_t k = 0; k < capitals.size(); ++k) {
            std::vector<uint8_t> word = {capitals[k], smalls[k]};
            std::vector<uint8_t> expected = {'A', smalls[k], smalls[k]};
            EXPECT_EQ(caps(word, t, '@'), expected) << c.page << " letter " << k;
            EXPECT_EQ(uncaps(expected, 2, t, '@'), word) << c.page << " letter " << k;
        }
    }
}

TEST(Caps, DamagedInputEndsWithAnError) {
    const CodePageTables& latin = codePageTables(0);
    // Five bytes are wanted and none of these inputs can supply them: "Bab" ends inside an open
    // run, "A" right after its escape, and "abc" after three letters.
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
    // A text of one byte still gives two bytes of stream, the second of them zero. The explicit
    // length keeps that zero in the expected string.
    EXPECT_EQ(text(substitute(bytes("a"), lists)), std::string("a\0", 2));
}

TEST(Ngrams, SelectionTakesTheCommonestAboveTheThresholds) {
    std::vector<uint8_t> caps = ngramText();
    NgramLists lists = selectNgrams(MemoryText{caps}, caps.size(), false);
    ASSERT_EQ(lists.trigramCount, 1);
    // The first letter is in the lowest byte, so "qxz" (0x71, 0x78, 0x7A) is 0x7A7871. This order
    // also settles ties between equal counts.
    EXPECT_EQ(lists.trigrams[0], uint32_t('q' | 'x' << 8 | 'z' << 16));
    // Every pair counts 1,500 here, below the bigram threshold of 2,000.
    ASSERT_EQ(lists.bigramCount, 0);

    std::string more;
    // 2,100 words put the pair above the bigram threshold, which the 1,500 of the first text did
    // not reach.
    for (int i = 0; i < 2100; ++i) more += "ab ";
    lists = selectNgrams(MemoryText{bytes(more)}, more.size(), false);
    ASSERT_EQ(lists.bigramCount, 1);
    EXPECT_EQ(lists.bigrams[0], uint16_t('a' | 'b' << 8));
}

// Each word followed by a space, repeated `count` times. A three-letter word counts once
// as a trigram (and once for each of its pairs), a two-letter word once as a bigram.
struct CountedWord {
    std::vector<uint8_t> letters;
    int count;
};
std::vector<uint8_t> countedWords(const std::vector<CountedWord>& words) {
    std::vector<uint8_t> s;
    // The space after each word keeps the letters of neighbouring words apart, so no pair or
    // trigram forms across a word boundary and the counts are those given.
    for (const CountedWord& w : words)
        for (int i = 0; i < w.count; ++i) {
            s.insert(s.end(), w.letters.begin(), w.letters.end());
            s.push_back(' ');
        }
    return s;
}
// Packs the letters as the lists do, first letter lowest. The word must have at least three
// letters, and for bigramOf at least two.
uint32_t trigramOf(const std::vector<uint8_t>& w) { return w[0] | w[1] << 8 | uint32_t(w[2]) << 16; }
uint16_t bigramOf(const std::vector<uint8_t>& w) { return uint16_t(w[0] | w[1] << 8); }

TEST(Ngrams, TrigramOrderTiesAndNeighboursOfTheLastPick) {
    auto w = [](const char* s) { return bytes(s); };
    struct Case {
        std::string name;
        std::vector<CountedWord> words;
        std::vector<std::string> expected;
    };
    // Candidates are taken by falling count, 400 being just enough. Among equals "xyz" (0x7A7978)
    // beats "abc" (0x636261), since the last letter weighs most. A candidate that overlaps the
    // latest pick is dropped for good: in the second case "bcd" has 450 but is passed over for
    // "efg" with 420 and does not return. In the fourth, "efg" comes in between, so "bcd" no
    // longer follows "abc" directly and is taken.
    const Case cases[] = {
        {"equal counts: the larger value first; 399 is too few",
         {{w("abc"), 400}, {w("xyz"), 400}, {w("klm"), 399}}, {"xyz", "abc"}},
        {"first two letters repeat the last pick's last two",
         {{w("abc"), 500}, {w("bcd"), 450}, {w("efg"), 420}}, {"abc", "efg"}},
        {"last two letters repeat the last pick's first two",
         {{w("abc"), 500}, {w("zab"), 450}, {w("efg"), 420}}, {"abc", "efg"}},
        {"only the last pick counts",
         {{w("abc"), 500}, {w("efg"), 460}, {w("bcd"), 450}}, {"abc", "efg", "bcd"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> text = countedWords(c.words);
        NgramLists lists = selectNgrams(MemoryText{text}, text.size(), false);
        ASSERT_EQ(lists.trigramCount, int(c.expected.size())) << c.name;
        for (size_t j = 0; j < c.expected.size(); ++j)
            EXPECT_EQ(lists.trigrams[j], trigramOf(bytes(c.expected[j]))) << c.name << " " << j;
        // Even a pair shared by two words, such as "bc" with 500 + 450, stays below the bigram
        // threshold of 2,000.
        EXPECT_EQ(lists.bigramCount, 0) << c.name;
    }
}

TEST(Ngrams, LimitsSwitchAtFourHundredThousandBytes) {
    // Eleven trigram words and fourteen bigram words of distinct letters above 127, with
    // distinct counts so that the order is fixed: both limits bind on either side.
    std::vector<CountedWord> words;
    // Eleven times three letters and fourteen times two end below 0xBD, so the byte does not wrap
    // and no letter occurs in two words. Overlap with the latest pick therefore never removes a
    // candidate.
    uint8_t letter = 0x80;
    for (int k = 0; k < 11; ++k, letter += 3)
        words.push_back({{letter, uint8_t(letter + 1), uint8_t(letter + 2)}, 500 - k});
    for (int k = 0; k < 14; ++k, letter += 2) words.push_back({{letter, uint8_t(letter + 1)}, 2100 - k});
    std::vector<uint8_t> text = countedWords(words);
    struct Case {
        size_t sizeHint;
        int trigrams, bigrams;
    };
    // The limits follow the size hint and not the text, which has 109,707 bytes in each case.
    // There is one candidate more of each sort than the higher limits of 10 and 13, so the cut
    // shows there too.
    for (const Case& c : {Case{399999, 6, 8}, Case{400000, 10, 13}}) {
        NgramLists lists = selectNgrams(MemoryText{text}, c.sizeHint, false);
        ASSERT_EQ(lists.trigramCount, c.trigrams) << c.sizeHint;
        ASSERT_EQ(lists.bigramCount, c.bigrams) << c.sizeHint;
        for (int j = 0; j < c.trigrams; ++j)
            EXPECT_EQ(lists.trigrams[j], trigramOf(words[size_t(j)].letters)) << c.sizeHint << " " << j;
        // The bigram words start at index 11, after the trigram words. The pairs inside the
        // trigram words count at most 500 and cannot compete with them.
        for (int j = 0; j < c.bigrams; ++j)
            EXPECT_EQ(lists.bigrams[j], bigramOf(words[size_t(11 + j)].letters)) << c.sizeHint << " " << j;
    }
}

TEST(Ngrams, OrvikExpLimitsSwitchAtOneMebibyte) {
    std::vector<CountedWord> words;
    uint8_t letter = 0x80;
    for (int k = 0; k < 11; ++k, letter += 3)
        words.push_back({{letter, uint8_t(letter + 1), uint8_t(letter + 2)}, 500 - k});
    const std::vector<uint8_t> text = countedWords(words);
    struct Case {
        size_t sizeHint;
        bool orvikExp;
        int trigrams;
    };
    // The same hint of 1,048,575 is still small for orvik-exp but well past the 400,000 of orvik,
    // so the last case shows that the program decides the boundary.
    for (const Case& c : {Case{1048575, true, 6}, Case{1048576, true, 10}, Case{1048575, false, 10}}) {
        NgramLists lists = selectNgrams(MemoryText{text}, c.sizeHint, c.orvikExp);
        EXPECT_EQ(lists.trigramCount, c.trigrams) << c.sizeHint << (c.orvikExp ? " orvik-exp" : " orvik");
    }
}

TEST(Ngrams, BigramsNeedTwoThousand) {
    // The threshold is inclusive: 2,000 is enough and 1,999 is not.
    std::vector<uint8_t> text = countedWords({{bytes("ab"), 2000}, {bytes("cd"), 1999}});
    NgramLists lists = selectNgrams(MemoryText{text}, text.size(), false);
    ASSERT_EQ(lists.bigramCount, 1);
    EXPECT_EQ(lists.bigrams[0], bigramOf(bytes("ab")));
}

TEST(Ngrams, FirstUseOfACodeIsPrecededByItsLetters) {
    NgramLists lists;
    lists.trigrams[0] = 't' | 'h' << 8 | 'e' << 16;
    lists.trigramCount = 1;
    lists.bigrams[0] = 'o' | 'f' << 8;
    lists.bigramCount = 1;
    std::vector<uint8_t> caps = bytes("the of the of x");
    std::vector<uint8_t> packed = substitute(caps, lists);
    // 'D' is the first trigram code and 'N' the first bigram code. Capitals are free for this
    // because the capitals stage has lowered those of the text. The first "the" keeps its letters
    // with the code after them, and later ones shrink to the code alone.
    EXPECT_EQ(text(packed), "theD ofN D N x");
    EXPECT_EQ(expand(packed, 1, 1, caps.size()), caps);
}

TEST(Ngrams, RoundTripOfASelectedSet) {
    std::vector<uint8_t> caps = ngramText();
    NgramLists lists = selectNgrams(MemoryText{caps}, caps.size(), false);
    std::vector<uint8_t> packed = substitute(caps, lists);
    // The first "qxz" grows by one byte for its code and the other 1,499 shrink by two each, so
    // 10,500 bytes become 7,503.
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
    // Asks only for one pair that is not zero; which pairs receive a lent count is left open here.
    bool found = false;
    for (int j = 0; j < lists.bigramCount; ++j) found |= lists.bigrams[j] != 0;
    EXPECT_TRUE(found);
}

TEST(Ngrams, DamagedInputEndsWithAnError) {
    EXPECT_THROW(expand(bytes("ab"), 0, 0, 5), OrvikError);
    // The first 'D' only names the letters before it, the second writes them again, which would
    // make six bytes where five are wanted.
    EXPECT_THROW(expand(bytes("abcDD"), 1, 0, 5), OrvikError);
}

TEST(TextHeader, FourteenOrEighteenBytesLittleEndian) {
    TextHeader h;
    h.eolnMode = EolnMode::Off;
    h.textLength = 0x01020304;
    h.capsLength = 0x0A0B0C0D;
    // Two counts in one byte: the low half holds 6 trigrams and the high half 8 bigrams, as the
    // getters confirm below.
    h.ngramCounts = 0x86;
    h.packedLength = 5;
    std::vector<uint8_t> off = writeTextHeader(h);
    // The mode byte comes first, 3 for Off, then the text length, the capitals-stage length, the
    // n-gram counts and the packed length, each number with its lowest byte first.
    std::vector<uint8_t> expected = {3, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x86, 5, 0, 0, 0};
    EXPECT_EQ(off, expected);
    h.eolnMode = EolnMode::CrLf;
    h.eolnLength = 7;
    std::vector<uint8_t> on = writeTextHeader(h);
    ASSERT_EQ(on.size(), 18u);
    // With the line-end stage on, its length comes right after the text length, at bytes 5 to 8,
    // and pushes the later fields back by four.
    EXPECT_EQ(on[5], 7);
    TextHeader back = readTextHeader(on);
    EXPECT_EQ(back.eolnLength, 7u);
    EXPECT_EQ(back.trigramCount(), 6);
    EXPECT_EQ(back.bigramCount(), 8);
    // One byte less than the 18 that this mode requires; the mode byte alone decides how many must
    // be there.
    EXPECT_THROW(readTextHeader(std::span(on).first(17)), OrvikError);
    // One past the value written for Off, so it names no mode and must not be read as one.
    on[0] = 4;
    EXPECT_THROW(readTextHeader(on), OrvikError);
}

}  // namespace
