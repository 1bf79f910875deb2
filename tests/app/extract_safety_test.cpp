// Extraction never reaches outside its target: symbolic links already in the target tree
// are never followed (a linked directory on a member's way, a link in a file's place, a
// directory member's mode), and a member that fails leaves nothing half written behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Names of the temporary files left anywhere below root.
std::string leftoverTemps(const fs::path& root) {
    std::string found;
    for (auto& item : fs::recursive_directory_iterator(root))
        if (item.path().filename().string().rfind("kq", 0) == 0 && item.path().extension() == ".tmp")
            found += item.path().string() + "\n";
    return found;
}

class ExtractSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(outside());
        fs::create_directories(dest());
    }
    fs::path src() const { return dir / "src"; }
    fs::path outside() const { return dir / "outside"; }
    fs::path dest() const { return dir / "dest"; }
    void archive(const std::string& arguments = "a -r ../arc") { ASSERT_EQ(orvik(src(), arguments).status, 0); }
    ScratchDir dir;
};

TEST_F(ExtractSafetyTest, LinkedDirectoryOnTheWayIsNotFollowed) {
    writeFile(src() / "evil" / "pwn.txt", "planted\n");
    writeFile(src() / "fine.txt", "kept going\n");
    archive();
    fs::create_directory_symlink("../outside", dest() / "evil");
    auto result = orvik(dir.path(), "x arc dest/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("symbolic link"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(outside() / "pwn.txt"));
    EXPECT_TRUE(fs::is_symlink(dest() / "evil"));
    // The other members are extracted all the same.
    EXPECT_EQ(readFile(dest() / "fine.txt"), "kept going\n");
}

TEST_F(ExtractSafetyTest, LinkInAFilesPlaceIsReplacedNeverWrittenThrough) {
    writeFile(src() / "dangling.txt", "new data\n");
    writeFile(src() / "victim.txt", "new data\n");
    archive();
    writeFile(outside() / "victim.txt", "outside data\n");
    fs::create_symlink("../outside/created.txt", dest() / "dangling.txt");
    fs::create_symlink("../outside/victim.txt", dest() / "victim.txt");

    // Without an answer the links stay as they are.
    auto result = orvik(dir.path(), "x arc dest/");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(countOf(result.output, overwriteQuestion()), 2);
    EXPECT_FALSE(fs::exists(outside() / "created.txt"));
    EXPECT_TRUE(fs::is_symlink(dest() / "victim.txt"));

    // With yes the links themselves are replaced by the members.
    result = orvik(dir.path(), "x -y arc dest/");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(outside() / "created.txt"));
    EXPECT_EQ(readFile(outside() / "victim.txt"), "outside data\n");
    for (const char* name : {"dangling.txt", "victim.txt"}) {
        EXPECT_FALSE(fs::is_symlink(dest() / name)) << name;
        EXPECT_EQ(readFile(dest() / name), "new data\n") << name;
    }
}

TEST_F(ExtractSafetyTest, DirectoryModeIsNeverAppliedThroughALink) {
    fs::create_directories(src() / "open");
    fs::permissions(src() / "open", fs::perms(0777));
    archive();
    fs::create_directories(outside() / "guarded");
    fs::permissions(outside() / "guarded", fs::perms(0700));
    fs::create_directory_symlink("../outside/guarded", dest() / "open");
    auto result = orvik(dir.path(), "x arc dest/");
    EXPECT_EQ(result.status, 1) << result.output;
    struct stat info {};
    ASSERT_EQ(stat((outside() / "guarded").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ExtractSafetyTest, FailingMemberLeavesTheOldFileAndNoTemporaryFile) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "a line of text that compresses well, number " + std::to_string(i) + "\n";
    writeFile(src() / "member.txt", text);
    archive();
    std::string bad = readFile(dir / "arc.kq");
    bad[bad.size() - 20] = char(bad[bad.size() - 20] ^ 0x10);
    testing_support::writeWholeFile(dir / "bad.kq", std::vector<unsigned char>(bad.begin(), bad.end()));

    // A new target is not created at all; an existing one stays as it was, even after yes.
    auto result = orvik(dir.path(), "x bad.kq dest/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_FALSE(fs::exists(dest() / "member.txt"));
    writeFile(dest() / "member.txt", "the old content\n");
    result = orvik(dir.path(), "x -y bad.kq dest/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(readFile(dest() / "member.txt"), "the old content\n");
    EXPECT_EQ(leftoverTemps(dir.path()), "");
}

}  // namespace
