/*
 * Checks two pure conversions: Unix time to and from 100-nanosecond file time, and a Unix mode
 * plus a name to an attribute word. No file is touched; the modes and names are made up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/file_metadata.h"

namespace {

TEST(FileTimeTest, ConvertsBothWays) {
    EXPECT_EQ(platform::unixTimeToFileTime(0, 0), 116444736000000000ULL);
    // One second is 10,000,000 units, and 999 ns is cut down to 9 whole units.
    EXPECT_EQ(platform::unixTimeToFileTime(1, 999), 116444736010000009ULL);
    timespec epoch = platform::fileTimeToUnixTime(116444736000000000ULL);
    EXPECT_EQ(epoch.tv_sec, 0);
    EXPECT_EQ(epoch.tv_nsec, 0);
    // Before 1970 the seconds round down and the nanoseconds stay positive.
    timespec early = platform::fileTimeToUnixTime(116444736000000000ULL - 1);
    // One unit before the epoch is -100 ns, held as -1 s plus 999,999,900 ns.
    EXPECT_EQ(early.tv_sec, -1);
    EXPECT_EQ(early.tv_nsec, 999999900);
    timespec back = platform::fileTimeToUnixTime(platform::unixTimeToFileTime(1088000000, 123456700));
    EXPECT_EQ(back.tv_sec, 1088000000);
    EXPECT_EQ(back.tv_nsec, 123456700);
}

TEST(FileMetadataTest, AttributesFromMode) {
    struct Case {
        uint32_t mode;
        const char* name;
        uint32_t windowsBits;
    };
    const Case cases[] = {
        {S_IFREG | 0644, "a.txt", 0x20},
        {S_IFREG | 0444, "a.txt", 0x21},
        {S_IFREG | 0600, "dir\\.hidden", 0x22},
        {S_IFDIR | 0755, "dir/.git", 0x12},
        {S_IFDIR | 0755, "..", 0x10},
        {S_IFIFO | 0644, "pipe", 0x00},
    };
    // The mode fills the upper 16 bits: S_IFREG | 0644 is 0x81A4, so the first case gives
    // 0x81A40020.
    for (const Case& c : cases)
        EXPECT_EQ(platform::attributesFromMode(c.mode, c.name), (c.mode & 0xFFFF) << 16 | c.windowsBits) << c.name;
}

}  // namespace
