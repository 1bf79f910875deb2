// Command t: every selected member decoded and checked, nothing written; a damaged member
// is named and the others are still tested; archives from before CRCs were recorded pass
// on their decoding alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_session.h"
#include "base/crc32.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::readWholeFile;
using testing_support::runCommandSplit;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Words in a random order: text that the model codes into a block of some length.
std::string someText(unsigned seed, size_t length) {
    static const char* const words[] = {"archive", "model", "context", "order", "stream", "block", "the", "of"};
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < length) text += std::string(words[generator() % 8]) + (generator() % 9 == 0 ? "\n" : " ");
    return text;
}

testing_support::SplitResult run(const fs::path& where, const std::string& arguments) {
    return runCommandSplit("cd " + quoted(where) + " && " + quoted(testing_support::binaryDir() / "orvik") + " " +
                           arguments + " </dev/null");
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TestCommandTest : public ::testing::Test {
protected:
    // tree/bad.txt and tree/good.txt in ../arc.kq, in that order.
    void SetUp() override {
        writeFile(tree() / "bad.txt", someText(1, 6000));
        writeFile(tree() / "good.txt", someText(2, 6000));
        ASSERT_EQ(run(tree(), "a ../arc").status, 0);
    }
    fs::path tree() const { return dir.path() / "tree"; }
    fs::path archive() const { return dir.path() / "arc.kq"; }
    ScratchDir dir;
};

TEST_F(TestCommandTest, SoundArchivePasses) {
    auto result = run(tree(), "t ../arc");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Testing bad.txt ok\nTesting good.txt ok\n2 member(s) tested, 0 failed\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(TestCommandTest, FlippedByteInABlockFailsThatMemberAndWritesNothing) {
    std::vector<unsigned char> bytes = readWholeFile(archive());
    // The middle of bad.txt's block: between its entry and the entry that names good.txt.
    std::string text(bytes.begin(), bytes.end());
    size_t good = text.find("good.txt");
    size_t bad = text.find("bad.txt");
    ASSERT_NE(good, std::string::npos);
    ASSERT_LT(bad + 200, good);
    bytes[(bad + good) / 2] ^= 0x10;
    writeWholeFile(archive(), bytes);

    fs::create_directories(dir / "empty");
    auto before = namesIn(dir.path());
    auto result = run(dir / "empty", "t ../arc");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Testing bad.txt failed\nTesting good.txt ok\n2 member(s) tested, 1 failed\n");
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("bad.txt"), std::string::npos) << result.err;
    EXPECT_EQ(namesIn(dir.path()), before);
}

TEST_F(TestCommandTest, ArchiveFromBeforeCrcsPassesOnItsDecoding) {
    // Older writers put the fixed value AA55AA55 in every entry's CRC field.
    std::vector<unsigned char> bytes = readWholeFile(archive());
    for (const char* name : {"bad.txt", "good.txt"}) {
        std::string content = readFile(tree() / name);
        uint32_t crc = crc32Finish(crc32Update(crc32Start, content.data(), content.size()));
        unsigned char recorded[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
        auto at = std::search(bytes.begin(), bytes.end(), recorded, recorded + 4);
        ASSERT_NE(at, bytes.end()) << name;
        for (int k = 0; k < 4; ++k) at[k] = uint8_t(crc32NotRecorded >> (8 * k));
    }
    writeWholeFile(archive(), bytes);
    auto result = run(tree(), "t ../arc");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Testing bad.txt ok\nTesting good.txt ok\n2 member(s) tested, 0 failed\n");
    EXPECT_EQ(result.err, "");
}

TEST(TestCommandFixtureTest, EveryMemberOfADamagedArchiveIsTriedAndNamed) {
    // A file member without its block fails with its name; the empty member after it is
    // still tested and passes.
    struct Case {
        const char* fixture;
        const char* out;
        const char* err;
    } cases[] = {
        {"good-file-without-block.kq", "Testing a failed\nTesting b ok\n2 member(s) tested, 1 failed\n",
         "Error: compressed block not found: a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ScratchDir dir;
        fs::copy_file(testing_support::fixtureFile(c.fixture), dir / "arc.kq");
        auto result = run(dir.path(), "t arc.kq");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{(dir / "arc.kq").string()});
    }
}

}  // namespace
