/*
 * Calls makeDirectoryPath with stored, native and mixed paths and checks which directories appear.
 * Everything before the last separator becomes a directory, while the last component is taken as a
 * file name and never created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs/directory_path.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::CurrentDirectoryScope;
using testing_support::ScratchDir;

TEST(MakeDirectoryPathTest, CreatesEveryDirectoryButTheLast) {
    ScratchDir dir;
    // The relative paths below resolve against this directory, and the later comparison with
    // before shows that creating nested directories does not move the process.
    CurrentDirectoryScope inside(dir.path());
    stdfs::path before = stdfs::current_path();

    makeDirectoryPath("x\\y\\z.txt");
    EXPECT_TRUE(stdfs::is_directory("x"));
    EXPECT_TRUE(stdfs::is_directory("x/y"));
    EXPECT_FALSE(stdfs::exists("x/y/z.txt"));

    // Without a separator there is no directory part, so nothing is made.
    makeDirectoryPath("z.txt");
    EXPECT_FALSE(stdfs::exists("z.txt"));

    // An extraction path is native, the member name below it is stored form.
    makeDirectoryPath("dest/sub\\a\\c.txt");
    EXPECT_TRUE(stdfs::is_directory("dest/sub/a"));

    // Existing directories are passed over.
    makeDirectoryPath("x\\y\\w\\v.txt");
    EXPECT_TRUE(stdfs::is_directory("x/y/w"));
    EXPECT_EQ(stdfs::current_path(), before);
}

TEST(MakeDirectoryPathTest, AbsolutePath) {
    ScratchDir dir;
    std::string target = (dir / "p").string() + "/q/file";
    makeDirectoryPath(target.c_str());
    EXPECT_TRUE(stdfs::is_directory(dir / "p/q"));
}

}  // namespace
