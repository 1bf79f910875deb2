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

TEST(EolnModel, WrappedProseCostsLittleAndDecodesUnderBothRules) {
    std::string text;
    std::string line;
    const char* words[] = {"and", "the", "river", "of", "long", "Summer", "days", "went", "by,", "slowly"};
    for (int i = 0; text.size() < 60000; ++i) {
        std::string w = words[(i * 7 + i / 3) % 10];
        if (line.size() + w.size() + 1 > 64) {
            text += line + "\n";
            line.clear();
        }
        line += line.empty() ? w : " " + w;
    }
    text += line + "\n";
    for (EolnVariant variant : {EolnVariant::Orvik, EolnVariant::OrvikExp}) {
        Coded c = roundTrip(text, EolnMode::Lf, variant);
        EXPECT_EQ(c.decodedFlags, c.flags);
        // About one flag in ten is a line end; a wrapped line's end is nearly certain.
        EXPECT_LT(c.codedBytes * 8, c.flags.size() / 5) << int(variant);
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
