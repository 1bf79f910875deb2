/*
 * Runs deletePath on real files, directories and symbolic links in a scratch directory, then asks
 * the file system what is left. The call returns nothing that is checked here, so both success and
 * failure are judged by existence and mode bits afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fs/delete_path.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

TEST(DeletePathTest, RemovesWhateverItsMode) {
    ScratchDir dir;
    std::string readOnly = dir / "ro.txt";
    writeWholeFile(readOnly, "x");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    deletePath(readOnly.c_str());
    EXPECT_FALSE(stdfs::exists(readOnly));

    std::string emptyLocked = dir / "locked";
    // Mode 0500 lacks owner write, but an empty directory is removed through write permission on
    // its parent.
    ASSERT_EQ(mkdir(emptyLocked.c_str(), 0500), 0);
    deletePath(emptyLocked.c_str());
    EXPECT_FALSE(stdfs::exists(emptyLocked));
}

TEST(DeletePathTest, FailsSilentlyAndKeepsModes) {
    ScratchDir dir;
    std::string full = dir / "full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    writeWholeFile(dir / "full/inside", "x");
    deletePath(full.c_str());
    EXPECT_TRUE(stdfs::exists(dir / "full/inside"));
    struct stat info {};
    ASSERT_EQ(stat(full.c_str(), &info), 0);
    // A failed removal must leave the mode as it was, so any bits changed for the attempt have to
    // be put back.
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
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("target", fileLink.c_str()), 0);
    ASSERT_EQ(symlink("folder", dirLink.c_str()), 0);
    deletePath(fileLink.c_str());
    deletePath(dirLink.c_str());
    // is_symlink looks at the link itself; exists would follow it and could not tell a removed
    // link from a dangling one.
    EXPECT_FALSE(stdfs::is_symlink(fileLink));
    EXPECT_FALSE(stdfs::is_symlink(dirLink));
    EXPECT_TRUE(stdfs::exists(target));
    EXPECT_TRUE(stdfs::is_directory(dir / "folder"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The target is read-only so that a mode change that followed the link would show here.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace
