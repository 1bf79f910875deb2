#include <gtest/gtest.h>

#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"

TEST(CodecTableTest, EveryBuiltCodecCarriesItsOwnId) {
    for (unsigned id = 0; id < codecSetSize(); ++id) {
        Codec* codec = codecById(id);
        if (codec != nullptr) {
            EXPECT_EQ(codec->id(), id);
        }
    }
    EXPECT_EQ(codecById(10), nullptr);
    EXPECT_EQ(codecById(255), nullptr);
}

TEST(CodecTableTest, StoredIdPastTheSetNamesTheId) {
    for (unsigned id : {10u, 77u, 255u}) {
        try {
            codecForStoredId(id);
            FAIL() << "no error for id " << id;
        } catch (const OrvikError& error) {
            EXPECT_NE(std::string(error.what()).find(std::to_string(id)), std::string::npos)
                << error.what();
        }
    }
}

TEST(CodecTableTest, SwitchEditsApplyInCommandLineOrder) {
    CodecTable table = initialCodecTable();
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(table[i], codecById(i));

    applyExeTricksSwitch(table, true);
    applyTextTricksSwitch(table, false);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(table[i], codecById(i == 5 ? 6 : 2)) << "entry " << i;

    table = initialCodecTable();
    applyInterleaveSwitch(table, 1);
    disableAudioCodec(table);
    EXPECT_EQ(table[4], codecById(0));
    EXPECT_EQ(table[7], codecById(0));
    applyInterleaveSwitch(table, 3);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(table[i], codecById(4));
}
