/*
 * Runs the ppmii-stream executable as a child process and judges it by exit status, printed output
 * and the files it leaves. One test packs a generated text, checks the length header and unpacks
 * it again; the other feeds it inputs that must fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

std::string tool() { return (testing_support::binaryDir() / "tools" / "ppmii-stream").string(); }

TEST(PpmiiStreamTool, RoundTripsAndWritesTheLengthFirst) {
    ScratchDir dir;
    std::string text;
    // i * 7 % 13 repeats every 13 lines, so the text is highly repetitive.
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i * 7 % 13) + " of a small file\n";
    testing_support::writeWholeFile(dir / "in", text);
    auto c = testing_support::runCommand(tool() + " c 6 2 " + (dir / "in").string() + " " + (dir / "p").string());
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.output, "");
    auto packed = testing_support::readWholeFile(dir / "p");
    ASSERT_GE(packed.size(), 8u);
    uint64_t length = 0;
    // The length is little-endian: going from byte 7 down to byte 0 makes byte 0 the least
    // significant. Bytes 0x10 0x27 followed by six zeros give 39 * 256 + 16 = 10000. The size
    // check above keeps the indexing in bounds.
    for (int i = 7; i >= 0; --i) length = length * 256 + packed[size_t(i)];
    EXPECT_EQ(length, text.size());
    auto d = testing_support::runCommand(tool() + " d " + (dir / "p").string() + " " + (dir / "out").string());
    ASSERT_EQ(d.status, 0) << d.output;
    auto out = testing_support::readWholeFile(dir / "out");
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(PpmiiStreamTool, FailuresPrintAnErrorAndExitWithOne) {
    ScratchDir dir;
    testing_support::writeWholeFile(dir / "short", std::string("abc"));
    // One input doesn't exist; the other has three bytes, too few for the eight-byte length.
    const std::string cases[] = {
        " c 6 2 " + (dir / "missing").string() + " " + (dir / "x").string(),
        " d " + (dir / "short").string() + " " + (dir / "x").string(),
    };
    for (const std::string& args : cases) {
        auto r = testing_support::runCommand(tool() + args);
        EXPECT_EQ(r.status, 1) << args;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(r.output.rfind("Error: ", 0), 0u) << r.output;
    }
}

}  // namespace
