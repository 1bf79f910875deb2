// The line-end flag model: flags of real line structure cost far less than a bit each,
// and decoding walks the same contexts as encoding under both programs' rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/temp_file_registry.h"
#include "codecs/code_pages.h"
#include "codecs/eoln_model.h"
#include "codecs/text_eolns.h"
#include "ppmii/range_coder.h"
#include "support/test_support.h"

namespace {

// The coder under test; each test binds it afresh.
RangeCoder rangeCoder;

struct Coded {
    std::vector<uint8_t> spaced;
    FlagList flags;
    size_t codedBytes = 0;
    FlagList decodedFlags;
};

Coded roundTrip(const std::string& text, EolnMode mode, EolnVariant variant) {
    Coded c;
    std::vector<uint8_t> original(text.begin(), text.end());
    VectorTextSink sink{&c.spaced};
    replaceEolns(MemoryText{original}, mode, sink, c.flags);
    const CodePageTables& tables = codePageTables(0);
    DiskFile file;
    file.createTemp(tempFileRegistry);
    rangeCoder.bind(file);
    codeEolnFlags(MemoryText{c.spaced}, c.flags, tables, variant, rangeCoder);
    rangeCoder.finishEncoding();
    c.codedBytes = size_t(rangeCoder.bytesMoved());
    file.seek(0);
    rangeCoder.bind(file);
    rangeCoder.startDecoding();
    c.decodedFlags = decodeEolnFlags(MemoryText{c.spaced}, tables, variant, rangeCoder);
    return c;
}

// Words from a fixed cycle wrapped at 64 columns, or with `ragged` at a width that changes
// from line to line (40..70), LF line ends, at least minLength bytes.
std::string wrappedProse(size_t minLength, bool ragged = false) {
    std::string text;
    std::string line;
    const char* words[] = {"and", "the", "river", "of", "long", "Summer", "days", "went", "by,", "slowly"};
    size_t lines = 0;
    for (int i = 0; text.size() < minLength; ++i) {
        std::string w = words[(i * 7 + i / 3) % 10];
        size_t width = ragged ? 40 + (lines * 37) % 31 : 64;
        if (line.size() + w.size() + 1 > width) {
            text += line + "\n";
            line.clear();
            ++lines;
        }
        line += line.empty() ? w : " " + w;
    }
    return text + line + "\n";
}

TEST(EolnModel, WrappedProseCostsLittleAndDecodesUnderBothRules) {
    std::string text = wrappedProse(60000);
    for (EolnVariant variant : {EolnVariant::Orvik, EolnVariant::OrvikExp}) {
        Coded c = roundTrip(text, EolnMode::Lf, variant);
        EXPECT_EQ(c.decodedFlags, c.flags);
        // About one flag in ten is a line end; a wrapped line's end is nearly certain.
        EXPECT_LT(c.codedBytes * 8, c.flags.size() / 5) << int(variant);
    }
}

TEST(EolnModel, FrequenciesOfAFixedTextUnderBothRules) {
    // Sums and a position-weighted checksum of the (zero, one) frequencies at each of the
    // 4,059 spaces of a 20,025-byte text with ragged lines, computed by a separate implementation of the
    // contexts, counts and decay of each program's model. A wrong context or decay step
    // still decodes, so only these figures show it.
    struct Case {
        EolnVariant variant;
        uint64_t zeroSum, oneSum, checksum;
    };
    const Case cases[] = {
        {EolnVariant::Orvik, 37695219, 617607, 101177022469},
        {EolnVariant::OrvikExp, 23623809, 539147, 63744802262},
    };
    std::string text = wrappedProse(20000, true);
    ASSERT_EQ(text.size(), 20025u);
    for (const Case& c : cases) {
        Coded coded = roundTrip(text, EolnMode::Lf, c.variant);
        ASSERT_EQ(coded.flags.size(), 4059u);
        MemoryText spaced{coded.spaced};
        eoln_model_detail::EolnWalker<MemoryText> walker(spaced, codePageTables(0), c.variant);
        uint64_t zeroSum = 0, oneSum = 0, checksum = 0;
        size_t k = 0;
        for (size_t a = 0; a < coded.spaced.size(); ++a) {
            if (coded.spaced[a] != ' ') {
                walker.countLetter();
                continue;
            }
            uint32_t f0, f1;
            walker.select(a, f0, f1);
            zeroSum += f0;
            oneSum += f1;
            checksum += (k + 1) * (f0 ^ f1);
            walker.update(coded.flags[k++]);
        }
        EXPECT_EQ(zeroSum, c.zeroSum) << int(c.variant);
        EXPECT_EQ(oneSum, c.oneSum) << int(c.variant);
        EXPECT_EQ(checksum, c.checksum) << int(c.variant);
    }
}

TEST(EolnModel, TextWithoutSpacesCodesNothingButTheFinalBytes) {
    Coded c = roundTrip("nospaceshere", EolnMode::Lf, EolnVariant::Orvik);
    EXPECT_EQ(c.flags.size(), 0u);
    EXPECT_EQ(c.codedBytes, 8u);
    EXPECT_EQ(c.decodedFlags.size(), 0u);
}

TEST(EolnModel, CorpusTextFlagsRoundTrip) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found";
    std::vector<unsigned char> all = testing_support::readWholeFile(
        testing_support::corpusFile("english-kjv-pentateuch.txt"));
    std::string text(all.begin(), all.begin() + std::min<size_t>(all.size(), 200000));
    std::vector<uint8_t> bytes(text.begin(), text.end());
    EolnMode mode = detectEolnMode(MemoryText{bytes}, true);
    ASSERT_NE(mode, EolnMode::Off);
    for (EolnVariant variant : {EolnVariant::Orvik, EolnVariant::OrvikExp}) {
        Coded c = roundTrip(text, mode, variant);
        EXPECT_EQ(c.decodedFlags, c.flags);
    }
}

}  // namespace
