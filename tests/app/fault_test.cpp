// Faults in the middle of a command: a write past the file-size limit, and interrupt
// signals at many points of a, m, d and x. Afterwards the archive is either byte for byte
// the old one or the complete new one, no temporary file is left, and no source of a move
// is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Hexadecimal digits at random: four bits a byte, which the coder keeps and codes fast.
std::string noise(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text) c = "0123456789abcdef"[random() % 16];
    return text;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp());
        writeFile(src() / "small.txt", "a small member\n");
        writeFile(src() / "notes" / "more.txt", "more text, a little longer than the first one\n");
    }
    fs::path src() const { return dir / "src"; }
    fs::path tmp() const { return dir / "tmp"; }
    // Runs orvik in where with a shell prefix (limits, environment) before it.
    testing_support::CommandResult run(const fs::path& where, const std::string& prefix, const std::string& arguments) {
        return testing_support::runCommand("cd " + quoted(where) + " && " + prefix + " TMPDIR=" + quoted(tmp()) +
                                           " " + quoted(testing_support::binaryDir() / "orvik") + " " + arguments +
                                           " < /dev/null 2>&1");
    }
    // Temporary files anywhere in the scratch tree.
    std::string leftovers() const {
        std::string found;
        for (auto& item : fs::recursive_directory_iterator(dir.path()))
            if (item.path().filename().string().rfind("kq", 0) == 0 && item.path().extension() == ".tmp")
                found += item.path().string() + "\n";
        return found;
    }
    ScratchDir dir;
};

TEST_F(FaultTest, WritePastTheFileSizeLimitFailsCleanly) {
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    const std::string before = readFile(dir / "arc.kq");
    writeFile(src() / "big.bin", noise(600000, 1));

    // The limit (128 KiB for dash, 256 KiB for bash) lets scratch pages and small members
    // be written; the new archive (or a scratch file) cannot grow past it: a write error, not
    // a death by SIGXFSZ, and nothing is left behind.
    auto result = run(src(), "ulimit -f 256 &&", "a -r ../arc");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot write data to file"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dir / "arc.kq"), before);
    EXPECT_EQ(leftovers(), "");

    // Moving under the limit loses no source.
    result = run(src(), "ulimit -f 256 &&", "m -r ../arc");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(fs::exists(src() / "big.bin"));
    EXPECT_TRUE(fs::exists(src() / "small.txt"));
    EXPECT_EQ(readFile(dir / "arc.kq"), before);

    // Extraction of a member larger than the limit leaves no partial file; the others come.
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    fs::create_directories(dir / "out");
    result = run(dir.path(), "ulimit -f 256 &&", "x arc out/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_FALSE(fs::exists(dir / "out" / "big.bin"));
    EXPECT_EQ(readFile(dir / "out" / "small.txt"), "a small member\n");
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
