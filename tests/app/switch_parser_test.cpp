// Switch parsing: values, clipping with its warnings, the t sub-switches, the stop switch
// and unknown switches, for both programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/switch_parser.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"

namespace {

class SwitchParserTest : public ::testing::Test {
protected:
    // The program kind is a global that one test changes. Setting it back here works even when
    // that test stops early, so the tests can run in any order.
    void TearDown() override { programKind = ProgramKind::Orvik; }

    // Parses the arguments (program name first) into target; returns the plain arguments.
    static std::vector<std::string> parse(Settings& target, std::vector<std::string> arguments) {
        // Starts from the defaults each time, so nothing from an earlier parse of the same
        // Settings is left over.
        resetSettings(target);
        // Must come before the pointers are taken: inserting can move the strings, and pointers
        // into them would then dangle.
        arguments.insert(arguments.begin(), "orvik");
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        // The parser moves the plain arguments to the front of argv and returns how many there
        // are, counting the program name. For a -v arc this leaves orvik, a and arc, and returns
        // 3.
        int plain = parseSwitches(target, int(argv.size()), argv.data());
        // Copies the text out while the strings behind argv still exist; they end with this call.
        return std::vector<std::string>(argv.begin(), argv.begin() + plain);
    }
};

TEST_F(SwitchParserTest, NumericSwitchesAreClippedWithWarnings) {
    // Every case lists all four values, so a switch that changes a setting it should not touch
    // also fails. The untouched defaults are 256, 32, 4096 and 0. A missing number counts as 0,
    // and reading stops at the first character that is no digit, so 12x gives 12. A frame size can
    // also be raised without a warning: -ta100 gives 128.
    struct Case {
        std::vector<std::string> arguments;
        int memoryMb, order, frameSize, interleaveStep;
        const char* warnings;
    } cases[] = {
        {{"-o1"}, 256, 2, 4096, 0, "\nWARNING: order was clipped to 2"},
        {{"-o300"}, 256, 256, 4096, 0, "\nWARNING: order was clipped to 256"},
        {{"-O8", "-M64"}, 64, 8, 4096, 0, ""},
        {{"-m0"}, 1, 32, 4096, 0, "\nWARNING: memory pool size was clipped to 1"},
        {{"-m2000"}, 1024, 32, 4096, 0, "\nWARNING: memory pool size was clipped to 1024"},
        {{"-m"}, 1, 32, 4096, 0, "\nWARNING: memory pool size was clipped to 1"},
        {{"-m 12x"}, 12, 32, 4096, 0, ""},
        {{"-m99999999999999"}, 1024, 32, 4096, 0, "\nWARNING: memory pool size was clipped to 1024"},
        {{"-ta100"}, 256, 32, 128, 0, ""},
        {{"-ta5000"}, 256, 32, 4096, 0, "\nWARNING: frame size was clipped to 4096"},
        {{"-ta1"}, 256, 32, 32, 0, ""},
        {{"-ta0"}, 256, 32, 32, 0, "\nWARNING: frame size was clipped to 32"},
        {{"-i70000"}, 256, 32, 4096, 65535, "\nWARNING: interleave step was clipped to 65535"},
        {{"-i0"}, 256, 32, 4096, 1, "\nWARNING: interleave step was clipped to 1"},
        {{"-o1", "-m0"}, 1, 2, 4096, 0,
         "\nWARNING: order was clipped to 2\nWARNING: memory pool size was clipped to 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Settings s;
        parse(s, c.arguments);
        EXPECT_EQ(s.memoryMb, c.memoryMb);
        EXPECT_EQ(s.order, c.order);
        EXPECT_EQ(s.frameSize, c.frameSize);
        EXPECT_EQ(s.interleaveStep, c.interleaveStep);
        EXPECT_EQ(s.warningText, c.warnings);
    }
}

// The limit is checked before a warning is added, not after. From 899 characters one more warning
// still goes in whole and the text ends at 931; from 900 on nothing is added.
TEST_F(SwitchParserTest, WarningsStopAtNineHundredCharacters) {
    Settings s;
    resetSettings(s);
    s.warningText = std::string(899, 'w');
    clipSetting(s, 0, 2, 256, "order");
    EXPECT_EQ(s.warningText, std::string(899, 'w') + "\nWARNING: order was clipped to 2");
    s.warningText = std::string(900, 'w');
    // Only the warning is dropped at the limit; the value is still clipped to 2.
    EXPECT_EQ(clipSetting(s, 0, 2, 256, "order"), 2);
    EXPECT_EQ(s.warningText, std::string(900, 'w'));
}

// Switches may stand before, between or after the plain arguments, and -R and -TS show that
// capitals work too.
TEST_F(SwitchParserTest, FlagsAndExclusions) {
    Settings s;
    auto plain = parse(s, {"a", "-v", "-R", "-y", "-x*.tmp", "-xdir/sub/*", "arc", "-tl", "-TS"});
    EXPECT_EQ(plain, (std::vector<std::string>{"orvik", "a", "arc"}));
    EXPECT_TRUE(s.verbose);
    EXPECT_TRUE(s.recurse);
    EXPECT_TRUE(s.overwriteQuery.always);
    EXPECT_FALSE(s.eolnCoder);
    EXPECT_FALSE(s.peSegmentation);
    // Stops the test here if the count is wrong, since the next lines read both entries.
    ASSERT_EQ(s.exclusions.count, 2);
    EXPECT_STREQ(s.exclusions.at(0), "*.tmp");
    // Exclusion patterns are kept with backslashes, whichever slash was typed.
    EXPECT_STREQ(s.exclusions.at(1), "dir\\sub\\*");
}

// The stop switch itself is dropped from the result. What came before it still counts, so -v is
// on, while -r after it is only a name.
TEST_F(SwitchParserTest, StopSwitchMakesLaterArgumentsPlain) {
    Settings s;
    auto plain = parse(s, {"-v", "a", "--", "-r", "arc", "-x"});
    EXPECT_EQ(plain, (std::vector<std::string>{"orvik", "a", "-r", "arc", "-x"}));
    EXPECT_TRUE(s.verbose);
    EXPECT_FALSE(s.recurse);
}

// A slash at the front does not mark a switch, so full paths reach the command unchanged.
TEST_F(SwitchParserTest, AbsolutePathsAreNeverSwitches) {
    Settings s;
    auto plain = parse(s, {"x", "/tmp/arc", "/tmp/dest/"});
    EXPECT_EQ(plain, (std::vector<std::string>{"orvik", "x", "/tmp/arc", "/tmp/dest/"}));
}

// Each switch edits the table left by the one before. Alone, -i4 puts 4 in all ten entries;
// followed by -tt-, entry 5 becomes 6 and the others keep their 4.
TEST_F(SwitchParserTest, CodecTableEditsApplyInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<int> expectedIds;  // codec id per table entry, -1 for no codec
    } cases[] = {
        {{"-te+", "-tt-"}, {2, 2, 2, 2, 2, 6, 2, 2, 2, 2}},
        {{"-tt+"}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {{"-te-"}, {0, 1, 3, 3, 4, 5, 6, 7, 8, 9}},
        {{"-ta-"}, {0, 1, 2, 3, 4, 5, 6, 0, 8, 9}},
        {{"-i1"}, {0, 1, 2, 3, 0, 5, 6, 7, 8, 9}},
        {{"-i4"}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {{"-i4", "-tt-"}, {4, 4, 4, 4, 4, 6, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Settings s;
        parse(s, c.arguments);
        // Compared by the codec each id stands for, so codecs not built yet compare as empty.
        for (int entry = 0; entry < 10; ++entry)
            EXPECT_EQ(s.codecTable[entry], codecById(unsigned(c.expectedIds[entry]))) << "entry " << entry;
    }
    Settings s;
    parse(s, {"-ta-"});
    // The minus after -ta is not read as a number; a frame size of 0 would have been clipped to
    // 32.
    EXPECT_EQ(s.frameSize, 4096);
}

TEST_F(SwitchParserTest, UnknownSwitches) {
    // The -te and -tt switches need a plus or minus behind them, and -t needs a known letter. The
    // last three are valid only for the other program, which the OrvikExp test covers.
    const std::vector<std::string> unknown = {"-q", "-", "-te", "-tt", "-te*", "-tb", "-t", "-w20", "-d3", "-p12"};
    for (const auto& sw : unknown) {
        SCOPED_TRACE(sw);
        Settings s;
        try {
            parse(s, {"a", sw, "arc"});
            // ADD_FAILURE records the failure and goes on, so the remaining switches are still
            // tried; FAIL would leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const OrvikError& error) {
            EXPECT_STREQ(error.what(), "Unknown switch");
        }
    }
}

TEST_F(SwitchParserTest, OrvikExpSwitches) {
    // Has to be set before parse, as the parser accepts a different set of switches for each
    // program.
    programKind = ProgramKind::OrvikExp;
    // The first digit after -p picks the file type and the second its preset: -p25 sets type 2 to
    // preset 5. Each digit is clipped on its own, so -p79 becomes type 4 with preset 5 and gives
    // two warnings.
    struct Case {
        std::vector<std::string> arguments;
        int windowLog, scanDepth;
        std::vector<int> presets;
        const char* warnings;
    } cases[] = {
        {{"-w20", "-d0"}, 20, 0, {0, 1, 2, 3, 4}, ""},
        {{"-w25"}, 24, 32, {0, 1, 2, 3, 4}, "\nWARNING: window size was clipped to 24"},
        {{"-d40"}, 22, 32, {0, 1, 2, 3, 4}, "\nWARNING: scan depth was clipped to 32"},
        {{"-p25", "-p03"}, 22, 32, {3, 1, 5, 3, 4}, ""},
        {{"-p79"}, 22, 32, {0, 1, 2, 3, 5},
         "\nWARNING: file type id was clipped to 4\nWARNING: preset id was clipped to 5"},
        {{"-p"}, 22, 32, {0, 1, 2, 3, 4},
         "\nWARNING: file type id was clipped to 0\nWARNING: preset id was clipped to 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Settings s;
        parse(s, c.arguments);
        EXPECT_EQ(s.windowLog, c.windowLog);
        EXPECT_EQ(s.scanDepth, c.scanDepth);
        for (int t = 0; t < 5; ++t) EXPECT_EQ(s.presetForType[t], c.presets[t]) << "type " << t;
        EXPECT_EQ(s.warningText, c.warnings);
    }
    // The memory and order switches belong to the other program and must be refused here, not
    // ignored.
    for (const std::string sw : {"-m64", "-o4"}) {
        Settings s;
        EXPECT_THROW(parse(s, {sw}), OrvikError) << sw;
    }
}

}  // namespace
