/*
 * Checks on real files how directory chains are made, paths deleted, files moved and the current
 * directory switched. Each test works in its own ScratchDir; those that use relative paths or
 * switch directories also hold an InsideScratch. It is declared second and so destroyed first,
 * which takes the process out of the scratch directory before that object goes. Results are read
 * back through std::filesystem and stat, which take native slashes, while several calls under test
 * are given backslashes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fs/delete_path.h"
#include "fs/directory_path.h"
#include "platform/path_ops.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Runs the test body inside the scratch directory and comes back afterwards.
class InsideScratch {
public:
    // The old directory is saved in the initializer, before the body moves away from it.
    explicit InsideScratch(const ScratchDir& dir) : previous_(stdfs::current_path()) {
        stdfs::current_path(dir.path());
    }
    // Being a destructor, this also runs when a failed ASSERT returns early, so later tests start
    // from the usual directory.
    ~InsideScratch() { stdfs::current_path(previous_); }

private:
    stdfs::path previous_;
};

TEST(MakeDirectoryPathTest, CreatesEveryDirectoryButTheLast) {
    ScratchDir dir;
    InsideScratch inside(dir);
    stdfs::path before = stdfs::current_path();

    // The last component is taken as a file name: x and x/y are made, z.txt is not.
    makeDirectoryPath("x\\y\\z.txt");
    EXPECT_TRUE(stdfs::is_directory("x"));
    EXPECT_TRUE(stdfs::is_directory("x/y"));
    EXPECT_FALSE(stdfs::exists("x/y/z.txt"));

    // Without a separator there is no directory part, so nothing may be created.
    makeDirectoryPath("z.txt");
    EXPECT_FALSE(stdfs::exists("z.txt"));

    // An extraction path is native, the member name below it is stored form.
    makeDirectoryPath("dest/sub\\a\\c.txt");
    // Both separators split the path, so dest, dest/sub and dest/sub/a come from one call.
    EXPECT_TRUE(stdfs::is_directory("dest/sub/a"));

    // Existing directories are passed over.
    makeDirectoryPath("x\\y\\w\\v.txt");
    EXPECT_TRUE(stdfs::is_directory("x/y/w"));
    // However many levels were made, the process must still be in the directory it started from.
    EXPECT_EQ(stdfs::current_path(), before);
}

TEST(MakeDirectoryPathTest, AbsolutePath) {
    ScratchDir dir;
    // Neither p nor q exists yet, so two levels have to be made below an absolute prefix that
    // does.
    std::string target = (dir / "p").string() + "/q/file";
    makeDirectoryPath(target.c_str());
    EXPECT_TRUE(stdfs::is_directory(dir / "p/q"));
}

TEST(DeletePathTest, RemovesWhateverItsMode) {
    ScratchDir dir;
    std::string readOnly = dir / "ro.txt";
    writeWholeFile(readOnly, "x");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    deletePath(readOnly.c_str());
    EXPECT_FALSE(stdfs::exists(readOnly));

    std::string emptyLocked = dir / "locked";
    // The directory is empty but not writable. Removing it takes write permission on its parent,
    // not on itself.
    ASSERT_EQ(mkdir(emptyLocked.c_str(), 0500), 0);
    deletePath(emptyLocked.c_str());
    EXPECT_FALSE(stdfs::exists(emptyLocked));
}

TEST(DeletePathTest, FailsSilentlyAndKeepsModes) {
    ScratchDir dir;
    std::string full = dir / "full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    // One file inside is enough to keep the directory from being removed.
    writeWholeFile(dir / "full/inside", "x");
    deletePath(full.c_str());
    EXPECT_TRUE(stdfs::exists(dir / "full/inside"));
    struct stat info {};
    ASSERT_EQ(stat(full.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. A failed delete must leave the permissions
    // at 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    std::string missing = dir / "missing";
    EXPECT_NO_FATAL_FAILURE(deletePath(missing.c_str()));
}

TEST(DeletePathTest, RemovesTheLinkNotItsTarget) {
    ScratchDir dir;
    std::string target = dir / "target";
    std::string fileLink = dir / "file-link";
    std::string dirLink = dir / "dir-link";
    writeWholeFile(target, "x");
    // A read-only target shows whether deleting a link changes modes through it: the mode must
    // still be 0444 at the end.
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    // A relative link text is resolved from the link's own directory, so both links point inside
    // the scratch directory.
    ASSERT_EQ(symlink("target", fileLink.c_str()), 0);
    ASSERT_EQ(symlink("folder", dirLink.c_str()), 0);
    deletePath(fileLink.c_str());
    deletePath(dirLink.c_str());
    // is_symlink looks at the link itself and does not follow it to the target.
    EXPECT_FALSE(stdfs::is_symlink(fileLink));
    EXPECT_FALSE(stdfs::is_symlink(dirLink));
    EXPECT_TRUE(stdfs::exists(target));
    EXPECT_TRUE(stdfs::is_directory(dir / "folder"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST(PathOpsTest, CurrentDirectoryInStoredForm) {
    ScratchDir dir;
    InsideScratch inside(dir);
    ASSERT_EQ(mkdir("sub", 0700), 0);
    ASSERT_TRUE(platform::setCurrentDirectory("sub"));
    char buffer[4096];
    ASSERT_TRUE(platform::getCurrentDirectory(buffer, sizeof buffer));
    std::string expected = stdfs::current_path().string();
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(buffer), expected);
    // The stored form is accepted back.
    ASSERT_TRUE(platform::setCurrentDirectory(".."));
    // The buffer holds an absolute path with backslashes, so this returns to sub from its parent.
    ASSERT_TRUE(platform::setCurrentDirectory(buffer));
    EXPECT_EQ(stdfs::current_path().filename(), "sub");
    // Two bytes hold one character and the terminator, too little for the path of sub, so the call
    // must report failure.
    char tiny[2];
    EXPECT_FALSE(platform::getCurrentDirectory(tiny, sizeof tiny));
}

TEST(PathOpsTest, MoveFileReplacesTheTarget) {
    ScratchDir dir;
    std::string from = dir / "new.tmp";
    std::string to = dir / "archive.kq";
    writeWholeFile(from, "new");
    writeWholeFile(to, "old");
    ASSERT_TRUE(platform::moveFile(from.c_str(), to.c_str()));
    EXPECT_FALSE(stdfs::exists(from));
    auto bytes = testing_support::readWholeFile(to);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
    // The first move took the source away, so repeating it must fail.
    EXPECT_FALSE(platform::moveFile(from.c_str(), to.c_str()));
}

}  // namespace
