// Putting the new archive in place: one rename on the same file system; across file
// systems a copy of our own beside the target, entered for clean-up until it is renamed,
// so an error or an interrupt never leaves an unregistered full copy behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/archive_replacement.h"
#include "archive/archive_bytes.h"
#include "base/temp_file_registry.h"
#include "platform/temp_names.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_bytes::messageOf;
using testing_support::ScratchDir;
using testing_support::readWholeFile;
using testing_support::writeWholeFile;

class AcrossFileSystems : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat shm {}, scratch {};
        if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &scratch) != 0 || shm.st_dev == scratch.st_dev)
            GTEST_SKIP() << "no second file system at /dev/shm";
        fs::create_directories(from.parent_path());
    }
    void TearDown() override { fs::remove_all(from.parent_path()); }
    std::vector<std::string> temporaryFilesIn(const fs::path& where) const {
        std::vector<std::string> names;
        for (auto& item : fs::directory_iterator(where))
            if (platform::isTempFileName(item.path().filename().c_str())) names.push_back(item.path().filename());
        return names;
    }
    ScratchDir dir;
    fs::path from = "/dev/shm/orvik-replace-" + std::to_string(getpid()) + "/kq1.tmp";
};

TEST_F(AcrossFileSystems, TheCopyTakesTheArchivesPlace) {
    writeWholeFile(from, "new archive");
    fs::path to = dir / "archive.kq";
    writeWholeFile(to, "old");
    // The new archive takes the old one's permissions.
    ASSERT_EQ(chmod(to.c_str(), 0640), 0);
    replaceArchive(from.string(), to.string());
    // The end-of-run clean-up finds the copy's name gone, and the archive stays.
    tempFileRegistry.closeAndDeleteAll();
    EXPECT_FALSE(fs::exists(from));
    auto bytes = readWholeFile(to);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new archive");
    struct stat moved {};
    ASSERT_EQ(stat(to.c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
}

TEST_F(AcrossFileSystems, AFailedReplacementLeavesItsCopyEnteredForCleanUp) {
    writeWholeFile(from, "new archive");
    fs::path to = dir / "archive.kq";
    // A directory in the archive's place: the copy is made, its rename fails.
    fs::create_directories(to / "inside");
    EXPECT_NE(messageOf([&] { replaceArchive(from.string(), to.string()); }), "");
    EXPECT_EQ(temporaryFilesIn(dir.path()).size(), 1u);
    EXPECT_EQ(tempFileRegistry.usedSlots(), 1);
    tempFileRegistry.closeAndDeleteAll();
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
    EXPECT_TRUE(fs::exists(to / "inside"));
}

}  // namespace
