/*
 * Runs the codec-streams tool as a separate process and checks its exit status, messages and
 * files. Encoding ("e") turns an input file into a directory with numbered streams and ends.txt;
 * decoding ("d") takes that directory and the original size and must give back the same bytes.
 * Each test has its own scratch directory, and loops over codecs remove the stream directory
 * before each encode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::runCommand;
using testing_support::ScratchDir;

std::string tool() { return (testing_support::binaryDir() / "tools" / "codec-streams").string(); }

std::vector<uint8_t> sampleFile() {
    // 50001 is a multiple of 3, matching the step of 3 used with codec 4. Every third byte climbs
    // slowly (i = 291 gives 3), while the others move by 13 per position, modulo 256.
    std::vector<uint8_t> bytes(50001);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 3 == 0 ? i / 97 : i * 13);
    return bytes;
}

std::string readText(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = testing_support::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(CodecStreamsTest, SingleStreamCodecsRoundTrip) {
    const char* codecs[] = {"0", "4 --step 3", "8"};
    ScratchDir dir;
    const std::vector<uint8_t> file = sampleFile();
    testing_support::writeWholeFile(dir / "in", file);
    for (const char* codec : codecs) {
        // Without this, files left by the previous codec could satisfy the checks below.
        std::filesystem::remove_all(dir / "streams");
        auto encoded = runCommand(tool() + " e " + codec + " " + (dir / "in").string() + " " +
                                  (dir / "streams").string());
        ASSERT_EQ(encoded.status, 0) << codec << ": " << encoded.output;
        EXPECT_EQ(readText(dir / "streams" / "ends.txt"), "50001\n") << codec;
        // These codecs only rearrange or transform bytes, so the stream is as long as the input.
        EXPECT_EQ(std::filesystem::file_size(dir / "streams" / "stream-00"), 50001u) << codec;
        auto decoded = runCommand(tool() + " d " + codec + " " + (dir / "streams").string() +
                                  " 50001 " + (dir / "out").string());
        ASSERT_EQ(decoded.status, 0) << codec << ": " << decoded.output;
        EXPECT_EQ(testing_support::readWholeFile(dir / "out"), file) << codec;
    }
}

TEST(CodecStreamsTest, ManyStreamCodecWritesEveryStreamAndItsEnds) {
    ScratchDir dir;
    testing_support::writeWholeFile(dir / "in", std::string("abc"));
    auto encoded = runCommand(tool() + " e 9 " + (dir / "in").string() + " " + (dir / "s").string());
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    // Three end positions are expected although only two numbered stream files are, so the lines
    // of ends.txt do not map one to one onto files.
    EXPECT_EQ(readText(dir / "s" / "ends.txt"), "0\n0\n0\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "s" / "stream-01"));
    EXPECT_FALSE(std::filesystem::exists(dir / "s" / "stream-02"));
}

TEST(CodecStreamsTest, BadRequestsEndWithAnError) {
    ScratchDir dir;
    testing_support::writeWholeFile(dir / "in", std::string("abcdef"));
    const std::string in = (dir / "in").string();
    const std::string s = (dir / "s").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The last case relies on the stream directory not existing yet, so it must run before the
    // successful encode further down. The decode without --step expects the option error even
    // though its streams are missing too.
    const Case cases[] = {
        {"e 44 " + in + " " + s, "Error: unknown codec id 44"},
        {"e 4 --step 0 " + in + " " + s, "Error: bad interleave step: 0"},
        {"e 4 " + in + " " + s, "Error: the interleave codec needs --step N"},
        {"d 4 " + s + " 6 " + (dir / "out").string(), "Error: the interleave codec needs --step N"},
        {"e 0 --colour 1 " + in + " " + s, "Error: unknown option --colour"},
        {"d 0 " + s + " 5 " + (dir / "out").string(), "Error: Cannot open file"},
    };
    for (const Case& c : cases) {
        auto result = runCommand(tool() + " " + c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        // rfind with position 0 can match only at the start, so this checks that the output begins
        // with the message.
        EXPECT_EQ(result.output.rfind(c.message, 0), 0u) << result.output;
    }
    // Streams that do not match the size asked for are refused.
    ASSERT_EQ(runCommand(tool() + " e 0 " + in + " " + s).status, 0);
    // The same command as the last case above, but now the streams exist and hold 6 bytes, so the
    // size of 5 is what makes it fail.
    auto result = runCommand(tool() + " d 0 " + s + " 5 " + (dir / "out").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Error: "), std::string::npos);
}

TEST(CodecStreamsTest, ExpVariantsRoundTripAndStopAtId7) {
    ScratchDir dir;
    std::string text;
    // Runs of capitals, capitalised words and CR LF line ends give the text codecs something to
    // transform.
    for (int i = 0; i < 200; ++i) text += "The LORD spake unto Moses, saying: SPEAK unto the children.\r\n";
    testing_support::writeWholeFile(dir / "in", text);
    const std::string in = (dir / "in").string();
    for (const char* codec : {"0 --exp", "1 --exp", "3 --exp", "4 --exp --step 3", "5 --exp", "6 --exp"}) {
        const std::string id = codec;
        std::filesystem::remove_all(dir / "s");
        auto encoded = runCommand(tool() + " e " + id + " " + in + " " + (dir / "s").string());
        ASSERT_EQ(encoded.status, 0) << id << ": " << encoded.output;
        auto decoded = runCommand(tool() + " d " + id + " " + (dir / "s").string() + " " +
                                  std::to_string(text.size()) + " " + (dir / "out").string());
        ASSERT_EQ(decoded.status, 0) << id << ": " << decoded.output;
        EXPECT_EQ(readText(dir / "out"), text) << id;
    }
    // The text variant ends a run of capitals with 'C' instead of '@'.
    std::filesystem::remove_all(dir / "s");
    ASSERT_EQ(runCommand(tool() + " e 5 --exp " + in + " " + (dir / "s").string()).status, 0);
    // Read into memory now, because the plain encode below reuses the same directory.
    const std::string expStream = readText(dir / "s" / "stream-00");
    std::filesystem::remove_all(dir / "s");
    ASSERT_EQ(runCommand(tool() + " e 5 " + in + " " + (dir / "s").string()).status, 0);
    // Differing streams show that --exp really selects another transform; the round trips alone
    // would pass even if the option were ignored.
    EXPECT_NE(expStream, readText(dir / "s" / "stream-00"));

    // Codec 8 round-trips without --exp in the first test, so the refusal here comes from the
    // option.
    auto refused = runCommand(tool() + " e 8 --exp " + in + " " + (dir / "s").string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output.rfind("Error: unknown codec id 8", 0), 0u) << refused.output;
}
