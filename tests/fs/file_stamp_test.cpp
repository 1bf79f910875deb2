/*
 * Checks how file metadata becomes a FileStamp and how a stamp is put back on a file. The
 * attributes word carries the Unix mode in its upper 16 bits and Windows attribute bits in the
 * lower ones, and times are counted as Windows file times. Capture tests set modes and times with
 * system calls and compare the stamp; restore tests apply a built or captured stamp and read the
 * result back with lstat. Capturing follows a link to a file, whereas restoring leaves the link's
 * target alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "fs/file_stamp.h"
#include "platform/file_metadata.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::writeWholeFile;

constexpr uint64_t kFileTime2004 = 127400000000000000ULL;  // a moment in May 2004
constexpr uint64_t kFileTime1990 = 126200000000000000ULL;

// lstat does not follow links, so a path that is a link reports on the link itself.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

timespec modificationTime(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

void setModificationTime(const std::string& path, time_t seconds, long nanoseconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here, so either can be checked against it.
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

FileStamp regularStamp(mode_t permissions, uint32_t windowsBits = platform::kAttributeArchive) {
    // The creation time differs from the other two, so restoring the wrong field would show up as
    // a wrong modification time.
    return FileStamp{(static_cast<uint32_t>(S_IFREG | permissions) << 16) | windowsBits, kFileTime1990,
                     kFileTime2004, kFileTime2004};
}

TEST(CaptureTest, AttributesFromModeAndName) {
    ScratchDir dir;
    std::string plain = dir / "plain.txt";
    std::string hidden = dir / ".profile";
    std::string readOnly = dir / "locked.txt";
    std::string tool = dir / "tool";
    std::string folder = dir / "folder";
    writeWholeFile(plain, "x");
    writeWholeFile(hidden, "x");
    writeWholeFile(readOnly, "x");
    writeWholeFile(tool, "x");
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    ASSERT_EQ(chmod(hidden.c_str(), 0600), 0);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // The leading 4 is the set-user-id bit. Capture keeps it in the stamp; it is restoring that
    // drops it.
    ASSERT_EQ(chmod(tool.c_str(), 04755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);

    struct Case {
        std::string path;
        uint32_t expected;
    };
    // For plain.txt, S_IFREG with 0644 is 0x81A4, so shifted up and joined with the archive bit
    // 0x20 it gives 0x81A40020. A leading dot adds 0x02, a mode without write permission adds
    // 0x01, and a directory has 0x10 in place of 0x20.
    const Case cases[] = {
        {plain, (S_IFREG | 0644u) << 16 | 0x20},
        {hidden, (S_IFREG | 0600u) << 16 | 0x20 | 0x02},
        {readOnly, (S_IFREG | 0444u) << 16 | 0x20 | 0x01},
        {tool, (S_IFREG | 04755u) << 16 | 0x20},
        {folder, (S_IFDIR | 0750u) << 16 | 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(captureFileStamp(c.path.c_str()).attributes, c.expected) << c.path;
}

TEST(CaptureTest, TimesAsFileTimes) {
    ScratchDir dir;
    std::string path = dir / "a.txt";
    writeWholeFile(path, "abc");
    // A file time counts steps of 100 nanoseconds, so 500 nanoseconds are exactly 5 steps and
    // nothing is lost in rounding.
    setModificationTime(path, 1088000000, 500);
    FileStamp stamp = captureFileStamp(path.c_str());
    EXPECT_EQ(stamp.lastWriteTime, platform::unixTimeToFileTime(1088000000, 500));
    EXPECT_EQ(stamp.lastAccessTime, platform::unixTimeToFileTime(1088000000, 500));
    // The birth time, where known, is when the file was made: not later than now.
    EXPECT_GT(stamp.creationTime, 0u);
    // time() drops the fraction of the current second, so one second is added to keep a file made
    // within that second below the limit.
    EXPECT_LE(stamp.creationTime, platform::unixTimeToFileTime(time(nullptr) + 1, 0));
}

TEST(CaptureTest, LinkToFileStandsForTheFileAndMissingNameRaises) {
    ScratchDir dir;
    std::string target = dir / "target";
    std::string link = dir / "link";
    writeWholeFile(target, "data");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    // The mode and type are those of target: a link to a file is captured as a regular file.
    EXPECT_EQ(captureFileStamp(link.c_str()).attributes, (S_IFREG | 0640u) << 16 | 0x20);

    std::string missing = dir / "missing";
    try {
        captureFileStamp(missing.c_str());
        FAIL() << "no error for a missing name";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "Can't retrieve file attributes");
    }
}

// Has the fields that captureFileInfo fills, with the name held in a fixed array. Its 259 bytes
// take 258 characters and the terminating zero, so a longer path does not fit.
struct EntryWithArray {
    uint32_t attributes = 0;
    uint64_t creationTime = 0, lastAccessTime = 0, lastWriteTime = 0;
    char name[259] = {};
};

TEST(CaptureTest, FillsAnEntryRecord) {
    ScratchDir dir;
    std::string path = dir / "e.txt";
    writeWholeFile(path, "x");
    EntryWithArray entry;
    captureFileInfo(path.c_str(), entry);
    EXPECT_STREQ(entry.name, path.c_str());
    EXPECT_EQ(entry.attributes & 0x20, 0x20u);
    EXPECT_NE(entry.lastWriteTime, 0u);
}

TEST(RestoreTest, PermissionsAndTimes) {
    struct Case {
        const char* label;
        FileStamp stamp;
        mode_t expectedPermissions;
    };
    // umask can only be read by setting it, so a temporary value is set and the old one is put
    // back at once.
    mode_t mask = umask(022);
    umask(mask);
    // When the stamp has no usable Unix mode, permissions come from the umask: with 022, 0666
    // becomes 0644, and 0444 stays 0444 for a stamp with the read-only bit. A mode whose type does
    // not match the file counts as unusable. Otherwise the nine permission bits are kept and the
    // three above them dropped, so 03750 gives 0750.
    const Case cases[] = {
        {"executable bit survives", regularStamp(0755), 0755},
        {"set-user-id is never restored", regularStamp(04755), 0755},
        {"set-group-id and sticky neither", regularStamp(03750), 0750},
        {"read-only mode, times still set", regularStamp(0444, 0x21), 0444},
        {"no Unix mode: umask default", FileStamp{0x20, kFileTime1990, kFileTime2004, kFileTime2004},
         static_cast<mode_t>(0666 & ~mask)},
        {"no Unix mode, read-only bit", FileStamp{0x21, kFileTime1990, kFileTime2004, kFileTime2004},
         static_cast<mode_t>(0444 & ~mask)},
        {"mode of a directory on a file is not applied",
         FileStamp{(S_IFDIR | 0700u) << 16 | 0x20, kFileTime1990, kFileTime2004, kFileTime2004},
         static_cast<mode_t>(0666 & ~mask)},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "f";
        writeWholeFile(path, "content");
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        restoreFileStamp(path.c_str(), c.stamp);
        EXPECT_EQ(modeOf(path) & 07777, c.expectedPermissions) << c.label;
        timespec written = modificationTime(path);
        // This holds for the read-only cases too, so the times have to be set whether or not the
        // final mode allows writing.
        EXPECT_EQ(platform::unixTimeToFileTime(written.tv_sec, written.tv_nsec), kFileTime2004) << c.label;
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        unlink(path.c_str());
    }
}

TEST(RestoreTest, CaptureThenRestoreGivesTheSameStamp) {
    ScratchDir dir;
    std::string source = dir / "source";
    std::string copy = dir / "copy";
    writeWholeFile(source, "x");
    writeWholeFile(copy, "x");
    ASSERT_EQ(chmod(source.c_str(), 0751), 0);
    // The nanoseconds are a multiple of 100, so the time passes through the stamp and back without
    // rounding.
    setModificationTime(source, 1000000000, 123456700);
    FileStamp captured = captureFileStamp(source.c_str());
    restoreFileStamp(copy.c_str(), captured);
    FileStamp again = captureFileStamp(copy.c_str());
    EXPECT_EQ(again.attributes, captured.attributes);
    EXPECT_EQ(again.lastWriteTime, captured.lastWriteTime);
    EXPECT_EQ(again.lastAccessTime, captured.lastAccessTime);
}

TEST(RestoreTest, DirectoryGetsItsModeButStaysWritableForItsMembers) {
    ScratchDir dir;
    std::string folder = dir / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    setModificationTime(folder, 1000000000, 0);
    FileStamp stamp{(S_IFDIR | 0555u) << 16 | 0x11, kFileTime1990, kFileTime2004, kFileTime2004};
    restoreFileStamp(folder.c_str(), stamp);
    // The stamp asks for 0555 and the owner's write bit 0200 is added, giving 0755; without it,
    // members could not be created in the directory afterwards.
    EXPECT_EQ(modeOf(folder) & 07777, 0755u);
    // Directories get attributes only; their times are left as they are.
    EXPECT_EQ(modificationTime(folder).tv_sec, 1000000000);
}

TEST(RestoreTest, LinkTargetIsNeverChanged) {
    ScratchDir dir;
    std::string target = dir / "target";
    std::string link = dir / "link";
    writeWholeFile(target, "x");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    setModificationTime(target, 1000000000, 0);
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    // Both the mode 0777 and the 2004 time differ from the target's own, so following the link
    // would change at least one of the values checked below.
    restoreFileStamp(link.c_str(), regularStamp(0777));
    EXPECT_EQ(modeOf(target) & 07777, 0600u);
    EXPECT_EQ(modificationTime(target).tv_sec, 1000000000);
}

TEST(RestoreTest, MissingNameIsIgnored) {
    ScratchDir dir;
    std::string missing = dir / "missing";
    // Unlike captureFileStamp, which raises for a missing name, restoring returns quietly.
    EXPECT_NO_THROW(restoreFileStamp(missing.c_str(), regularStamp(0644)));
    EXPECT_FALSE(std::filesystem::exists(missing)) << "restoring a stamp never makes the file";
}

}  // namespace
