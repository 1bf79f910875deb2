/*
 * Runs the built ppmstar-stream executable on files in a scratch folder and judges it by exit
 * status, printed output and the bytes it leaves. One test packs and unpacks under two groups of
 * settings, one pins the exact result for empty input, and one walks a table of bad arguments and
 * damaged streams. The packed file does not hold the settings, so a decode has to repeat the
 * numbers of its encode.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

std::string tool() { return (testing_support::binaryDir() / "tools" / "ppmstar-stream").string(); }

// The number is (i * 7) % 23, so it runs 0, 7, 14, 21, 5 and repeats after 23 lines. That
// repetition is what lets the round-trip test demand a small packed size.
std::string sampleText() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "verse " + std::to_string(i * 7 % 23) + ": and the words were counted\n";
    return text;
}

TEST(PpmstarStreamTool, RoundTripsAndWritesOnlyTheLengthAndTheCoderBytes) {
    ScratchDir dir;
    const std::string text = sampleText();
    testing_support::writeWholeFile(dir / "in", text);
    // The spaces at both ends separate the settings from the mode letter and the path they are
    // pasted between.
    for (const char* settings : {" 20 0 0 ", " 22 32 4 "}) {
        SCOPED_TRACE(settings);
        auto c = testing_support::runCommand(tool() + " c" + settings + (dir / "in").string() + " " +
                                             (dir / "p").string());
        ASSERT_EQ(c.status, 0) << c.output;
        EXPECT_EQ(c.output, "");
        auto packed = testing_support::readWholeFile(dir / "p");
        ASSERT_GE(packed.size(), 16u);  // the length, then at least the coder's final eight bytes
        uint64_t length = 0;
        // The field is little-endian, so the loop starts at the top byte: 2C 01 followed by six
        // zeros gives 1 * 256 + 44 = 300.
        for (int i = 7; i >= 0; --i) length = length * 256 + packed[size_t(i)];
        EXPECT_EQ(length, text.size());
        // A coder that merely stored its input would pass the round trip; this bound makes the
        // model prove that it predicts.
        EXPECT_LT(packed.size(), text.size() / 4);
        auto d = testing_support::runCommand(tool() + " d" + settings + (dir / "p").string() + " " +
                                             (dir / "out").string());
        ASSERT_EQ(d.status, 0) << d.output;
        auto out = testing_support::readWholeFile(dir / "out");
        EXPECT_EQ(std::string(out.begin(), out.end()), text);
    }
}

TEST(PpmstarStreamTool, EmptyInputIsTheLengthAndEightCoderBytes) {
    ScratchDir dir;
    testing_support::writeWholeFile(dir / "in", std::string());
    ASSERT_EQ(testing_support::runCommand(tool() + " c 20 0 0 " + (dir / "in").string() + " " + (dir / "p").string()).status, 0);
    EXPECT_EQ(testing_support::readWholeFile(dir / "p"), std::vector<unsigned char>(16, 0));
    // Sixteen bytes is also the smallest stream the decoder accepts, so this covers the edge of
    // its size check.
    ASSERT_EQ(testing_support::runCommand(tool() + " d 20 0 0 " + (dir / "p").string() + " " + (dir / "out").string()).status, 0);
    EXPECT_TRUE(testing_support::readWholeFile(dir / "out").empty());
}

TEST(PpmstarStreamTool, BadArgumentsAndDamagedStreamsEndWithAnErrorAndStatusOne) {
    ScratchDir dir;
    const std::string in = (dir / "in").string(), packed = (dir / "p").string(), x = (dir / "x").string();
    testing_support::writeWholeFile(dir / "in", sampleText());
    ASSERT_EQ(testing_support::runCommand(tool() + " c 20 32 4 " + in + " " + packed).status, 0);
    auto bytes = testing_support::readWholeFile(dir / "p");
    auto cut = bytes;
    // The length field stays intact; the damage lies in the coder's last bytes.
    cut.resize(bytes.size() - 5);
    testing_support::writeWholeFile(dir / "cut", cut);
    auto longer = bytes;
    // The data before this byte is complete, so the decoder can find the fault only by comparing
    // its stopping place with the file size.
    longer.push_back(0);
    testing_support::writeWholeFile(dir / "longer", longer);
    testing_support::writeWholeFile(dir / "short", std::string("abc"));
    struct Case {
        const char* name;
        std::string args;
    };
    // The numeric cases keep the other settings legal and step just outside one range, such as 19
    // and 25 around 20..24. Preset 6 is bad only while kPresetCount is at most 6. The cut and
    // lengthened streams are decoded with the settings that packed them, so that a mismatch there
    // cannot be the cause of the error.
    const Case cases[] = {
        {"no arguments", ""},
        {"unknown mode", " x 20 0 0 " + in + " " + x},
        {"window log 19", " c 19 0 0 " + in + " " + x},
        {"window log 25", " c 25 0 0 " + in + " " + x},
        {"window log not a number", " c 2x 0 0 " + in + " " + x},
        {"scan depth 33", " c 20 33 0 " + in + " " + x},
        {"scan depth -1", " c 20 -1 0 " + in + " " + x},
        {"preset 6", " c 20 0 6 " + in + " " + x},
        {"missing operand", " c 20 0 0 " + in},
        {"unreadable input", " c 20 0 0 " + (dir / "missing").string() + " " + x},
        {"unwritable output", " c 20 0 0 " + in + " " + (dir / "no" / "such" / "dir").string()},
        {"stream shorter than its length field", " d 20 0 0 " + (dir / "short").string() + " " + x},
        {"cut stream", " d 20 32 4 " + (dir / "cut").string() + " " + x},
        {"bytes after the stream", " d 20 32 4 " + (dir / "longer").string() + " " + x},
    };
    for (const Case& c : cases) {
        auto r = testing_support::runCommand(tool() + c.args);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
        // With position 0, rfind can match only at the start, so this is a prefix test. The tool
        // prints errors to stderr, which the captured output therefore has to include.
        EXPECT_EQ(r.output.rfind("Error: ", 0), 0u) << c.name << ": " << r.output;
    }
}

}  // namespace
