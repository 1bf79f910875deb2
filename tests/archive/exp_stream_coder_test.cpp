// The orvik-exp stream coder: what it feeds the engine in each mode (coded bytes, record
// symbols coded in a dry run, virtual spaces only appended), the same on both sides, and
// where it leaves the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/exp_stream_coder.h"
#include "base/disk_file.h"
#include "base/program_kind.h"
#include "base/progress_bar.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "support/stand_in_ppm_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ModeCase {
    const char* name;
    uint8_t mode;
    Bytes bytes;
    uint8_t separatorValue;
    // What the engine sees, with (symbol, dry run) for each coded symbol.
    std::vector<StandInSymbol> coded;
    Bytes appended;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ModeCase> modeCases() {
    return {
        // Mode 1: a virtual space after each flagged byte, appended and never coded.
        {"Mode1SpacesAfterSeparators", 1, {'a', '\n', 'b', 'A'}, 1,
         {{'a', false}, {'\n', false}, {'b', false}, {'A', false}},
         {'a', '\n', ' ', 'b', 'A', ' '}},
        {"Mode1WithoutSeparatorValue", 1, {'a', '\n'}, 0, {{'a', false}, {'\n', false}}, {'a', '\n'}},
        // Mode 2: 143 coded in a dry run before every record of 4.
        {"Mode2RecordsOfFour", 2, {1, 2, 3, 4, 5, 6}, 0,
         {{143, true}, {1, false}, {2, false}, {3, false}, {4, false}, {143, true}, {5, false}, {6, false}},
         {143, 1, 2, 3, 4, 143, 5, 6}},
        // Mode 3: a first byte of 1..31 makes a record of 8, others of 1.
        {"Mode3ShortAndLongRecords", 3, {0, 31, 1, 1, 1, 1, 1, 1, 1, 32}, 0,
         {{143, true}, {0, false}, {143, true}, {31, false}, {1, false}, {1, false}, {1, false},
          {1, false}, {1, false}, {1, false}, {1, false}, {143, true}, {32, false}},
         {143, 0, 143, 31, 1, 1, 1, 1, 1, 1, 1, 143, 32}},
        // Mode 4: 0x40 before records of 6 (first byte below 0x50) or 16.
        {"Mode4RecordsOfSixAndSixteen", 4, {0x4F, 1, 2, 3, 4, 5, 0x50, 9}, 0,
         {{0x40, true}, {0x4F, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false},
          {0x40, true}, {0x50, false}, {9, false}},
         {0x40, 0x4F, 1, 2, 3, 4, 5, 0x40, 0x50, 9}},
    };
}

class ExpStreamCoderTest : public testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { programKind = ProgramKind::OrvikExp; }
    void TearDown() override {
        programKind = ProgramKind::Orvik;
        setSeparatorFlags(0);
    }
};

TEST_P(ExpStreamCoderTest, FeedsTheEngineAlikeOnBothSides) {
    const ModeCase& c = GetParam();
    setSeparatorFlags(c.separatorValue);
    StandInStreamCoder coder;
    coder.engine.logSymbols = true;
    const ExpStreamSettings stream{21, 7, c.mode, 3};

    DiskFile file;
    file.createTemp(tempFileRegistry);
    ProgressBar progress(int64_t(c.bytes.size()), 1, 1, nullptr);
    coder.encode(c.bytes.data(), int32_t(c.bytes.size()), stream, file, progress);
    EXPECT_EQ(coder.engine.coded, c.coded);
    EXPECT_EQ(coder.engine.appended, c.appended);
    file.writeByte(0xEE);  // whatever follows the stream in the block

    file.seek(0);
    Bytes back(c.bytes.size());
    coder.decode(back.data(), int32_t(back.size()), stream, file, progress);
    EXPECT_EQ(back, c.bytes);
    EXPECT_EQ(coder.engine.coded, c.coded);
    EXPECT_EQ(coder.engine.appended, c.appended);
    EXPECT_EQ(file.readByte(), 0xEE) << "the decoder must stop at the stream's end";

    const StandInStart expected{21, int64_t(c.bytes.size()), 7, 3};
    ASSERT_EQ(coder.engine.starts.size(), 2u);
    EXPECT_EQ(coder.engine.starts[0], expected);
    EXPECT_EQ(coder.engine.starts[1], expected);
    EXPECT_EQ(coder.engine.releases, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExpStreamCoderTest, testing::ValuesIn(modeCases()),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(ExpStreamCoderEmptyTest, AnEmptyStreamStartsNoEngineAndWritesNothing) {
    StandInStreamCoder coder;
    DiskFile file;
    file.createTemp(tempFileRegistry);
    ProgressBar progress(0, 1, 1, nullptr);
    coder.encode(nullptr, 0, ExpStreamSettings{}, file, progress);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_TRUE(coder.engine.starts.empty());
}

}  // namespace
