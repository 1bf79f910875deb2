// The commands on an archive with one damaged member: x extracts every other member,
// l lists them, each finding is an error and the exit status is 1; d refuses to build on
// the damage and leaves the archive as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

TEST(DamagedArchiveCommandsTest, OneDamagedMemberDoesNotStopTheOthers) {
    ScratchDir dir;
    writeFile(dir / "src" / "a.txt", "first member\n");
    writeFile(dir / "src" / "b.txt", "second member\n");
    writeFile(dir / "src" / "c.txt", "third member\n");
    ASSERT_EQ(orvik(dir / "src", "a ../arc a.txt b.txt c.txt").status, 0);
    std::string bytes = readFile(dir / "arc.kq");
    // b.txt's entry: the attribute word says directory, which a file entry cannot be.
    size_t at = bytes.find(std::string("b.txt\0", 6));
    ASSERT_NE(at, std::string::npos);
    // The File entry of b.txt: its name follows the attribute word, the three times, the
    // two sizes and the CRC field (48 bytes).
    size_t attributes = at - 48;
    bytes[attributes] = char(bytes[attributes] | 0x10);
    testing_support::writeWholeFile(dir / "bad.kq", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    const std::string finding = "Error: damaged archive: b.txt: a file entry marked as a directory\n";

    auto result = orvik(dir.path(), "x bad.kq out/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(finding), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dir / "out" / "a.txt"), "first member\n");
    EXPECT_EQ(readFile(dir / "out" / "c.txt"), "third member\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "b.txt"));

    result = orvik(dir.path(), "l bad.kq");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(finding), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("c.txt"), std::string::npos) << result.output;

    result = orvik(dir.path(), "d bad.kq a.txt");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(readFile(dir / "bad.kq"), bytes);
}

}  // namespace

namespace {

TEST(DamagedArchiveCommandsTest, ArchiveThatIsAPipeIsRefusedAtOnce) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.kq").c_str(), 0600), 0);
    // Without the refusal the open would wait for a writer for ever.
    auto result = testing_support::runCommand("cd " + quoted(dir.path()) + " && timeout 10 " +
                                              quoted(testing_support::binaryDir() / "orvik") + " l pipe.kq < /dev/null");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot open source archive: pipe.kq: not a regular file\n"), std::string::npos)
        << result.output;
}

}  // namespace
