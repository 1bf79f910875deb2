#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/path_ops.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Runs the test body inside the scratch directory and comes back afterwards.
class InsideScratch {
public:
    explicit InsideScratch(const ScratchDir& dir) : previous_(stdfs::current_path()) {
        stdfs::current_path(dir.path());
    }
    ~InsideScratch() { stdfs::current_path(previous_); }

private:
    stdfs::path previous_;
};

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
    ASSERT_TRUE(platform::setCurrentDirectory(buffer));
    EXPECT_EQ(stdfs::current_path().filename(), "sub");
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
    EXPECT_FALSE(platform::moveFile(from.c_str(), to.c_str()));
}

}  // namespace
