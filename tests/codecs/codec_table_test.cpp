/*
 * Checks the lookup from ids to codecs and the edits that switches make to a codec table. Entries
 * are compared by pointer, with codecById as the reference. The stored-id test also depends on the
 * global programKind, which it sets for each case and puts back to Orvik.
 */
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
    struct Case {
        unsigned id;
        bool orvikExp;
    };
    // orvik-exp has neither WordDeltaCodec nor NullCodec.
    const Case cases[] = {{10, false}, {77, false}, {255, false}, {8, true}, {9, true}};
    for (const Case& c : cases) {
        programKind = c.orvikExp ? ProgramKind::OrvikExp : ProgramKind::Orvik;
        std::string message;
        try {
            codecForStoredId(c.id);
        } catch (const OrvikError& error) {
            message = error.what();
        }
        programKind = ProgramKind::Orvik;
        EXPECT_EQ(message, "unknown codec id " + std::to_string(c.id));
    }
    EXPECT_EQ(&codecForStoredId(8), codecById(8));
}

TEST(CodecTableTest, SwitchEditsApplyInCommandLineOrder) {
    CodecTable table = initialCodecTable();
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(table[i], codecById(i));

    applyExeTricksSwitch(table, true);
    applyTextTricksSwitch(table, false);
    // The edits act in sequence: the first points every entry at codec 2, and the second then
    // moves entry 5 alone to codec 6.
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(table[i], codecById(i == 5 ? 6 : 2)) << "entry " << i;

    table = initialCodecTable();
    applyInterleaveSwitch(table, 1);
    disableAudioCodec(table);
    EXPECT_EQ(table[4], codecById(0));
    EXPECT_EQ(table[7], codecById(0));
    // A step other than 1 takes over the whole table, including entries 4 and 7, which the two
    // calls above had sent to codec 0.
    applyInterleaveSwitch(table, 3);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(table[i], codecById(4));
}
