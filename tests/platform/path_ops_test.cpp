/*
 * Checks the calls that change, report and restore the current directory and the one that moves
 * files. Paths in stored form, with `\` between components, are compared with what std::filesystem
 * reports. The current directory belongs to the whole process, so the tests that change it hold a
 * CurrentDirectoryScope.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/path_ops.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::CurrentDirectoryScope;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

TEST(PathOpsTest, CurrentDirectoryInStoredForm) {
    ScratchDir dir;
    CurrentDirectoryScope inside(dir.path());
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
    // The buffer still holds the path of "sub", so this undoes the step up to the parent.
    ASSERT_TRUE(platform::setCurrentDirectory(buffer));
    EXPECT_EQ(stdfs::current_path().filename(), "sub");
    // Two bytes cannot hold the path and its terminator; the call must fail, not cut the path
    // short.
    char tiny[2];
    EXPECT_FALSE(platform::getCurrentDirectory(tiny, sizeof tiny));
}

TEST(PathOpsTest, SavedDirectoryComesBackAfterARename) {
    ScratchDir dir;
    CurrentDirectoryScope inside(dir.path());
    ASSERT_EQ(mkdir("before", 0700), 0);
    ASSERT_TRUE(platform::setCurrentDirectory("before"));
    platform::SavedDirectory saved;
    // The directory is renamed after it was saved, so restoring it by its old path would fail.
    ASSERT_EQ(rename((dir / "before").c_str(), (dir / "after").c_str()), 0);
    // Moving to the root first means that restore() has to change the directory to pass.
    ASSERT_TRUE(platform::setCurrentDirectory("\\"));
    ASSERT_TRUE(saved.restore());
    EXPECT_EQ(stdfs::current_path(), dir.path() / "after");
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
    // The first move took the source away, so the same call now has nothing to move.
    EXPECT_FALSE(platform::moveFile(from.c_str(), to.c_str()));
}

TEST(PathOpsTest, MoveFileAcrossFileSystemsIsRefusedWithExdev) {
    ScratchDir dir;
    std::string from = "/dev/shm/orvik-move-" + std::to_string(getpid());
    // EXDEV arises only between two file systems, so the device numbers must differ for the test
    // to mean anything.
    struct stat shm {}, scratch {};
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &scratch) != 0 || shm.st_dev == scratch.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    writeWholeFile(from, "moved");
    std::string to = dir / "archive.kq";
    EXPECT_FALSE(platform::moveFile(from.c_str(), to.c_str()));
    EXPECT_EQ(errno, EXDEV);
    // This file lies outside the scratch directory and has to be removed by hand.
    stdfs::remove(from);
}

}  // namespace
