/*
 * Checks the text of an archive listing character by character, calling the listing code directly
 * instead of starting a program. Archives are composed in memory, written to a scratch file,
 * opened and listed into a memory stream, and the resulting string is compared whole. The view
 * mode and the program kind are state outside the call, so they have to be set before the listing
 * runs. The expected texts pin down name shortening, attribute letters, the choice of date and the
 * two ratios in the totals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/list_operation.h"
#include "app/settings.h"
#include "archive/archive_bytes.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// FILETIMEs of 2004-09-21 13:45 and 1999-12-31 23:59 UTC.
constexpr uint64_t september2004 = 127402479000000000;
// In Unix time this is 946684740, one minute before 2000 begins, so the two-digit year must come
// out as 99.
constexpr uint64_t lastMinuteOf1999 = 125911583400000000;

// Lists the archive given as bytes, in UTC, and returns the text.
std::string listing(const Bytes& bytes, std::initializer_list<const char*> masks, bool viewMode = false) {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; localtime_r, for one, need not reread it by itself.
    tzset();
    ScratchDir dir;
    std::string name = (dir / "set.kq").string();
    writeWholeFile(name, bytes);
    ArchiveFile archive;
    archive.openArchive(name, false);
    StringList includeMasks;
    for (const char* mask : masks) includeMasks.appendCopy(mask);
    // A global that the listing reads, so it is put back to false below and later tests start in
    // list mode.
    settings.viewMode = viewMode;
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    listArchive(archive, includeMasks, out);
    // open_memstream guarantees the buffer and its length only after a flush or close, so the
    // string is built after this call. The buffer then belongs to the caller, hence the free.
    std::fclose(out);
    settings.viewMode = false;
    std::string result(text, length);
    std::free(text);
    // The archive's own path differs from run to run.
    size_t at = result.find(name);
    if (at != std::string::npos) result.replace(at, name.size(), "set.kq");
    return result;
}

const std::string rule(79, '-');

Bytes sampleArchive() {
    Bytes bytes = orvikHeader();
    // The two times differ on purpose: the directory's row shows 21-09-04, its creation time,
    // whereas file rows show the write time.
    putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .creation = september2004, .write = lastMinuteOf1999,
                          .tail = "docs"});
    // 0x27 is archive 0x20, system 4, hidden 2 and read-only 1, shown as AHRS. The prefix value 3
    // keeps the four characters of "docs".
    putEntry(bytes, Entry{.kind = 4, .attributes = 0x27, .write = september2004, .size = 1000, .packed = 250,
                          .sharedPrefix = 3, .tail = "\\readme.txt"});
    putBlock(bytes, Bytes(250, 1));
    // The prefix value 4 keeps "docs\". The 28-character name is cut to two dots and its last 18
    // characters, 20 in all, and 600 * 8 / 300 gives a ratio of 16.000.
    putEntry(bytes, Entry{.kind = 4, .write = lastMinuteOf1999, .size = 300, .packed = 600, .sharedPrefix = 4,
                          .tail = "abcdefghijklmnopqrstuvwxyz.c"});
    putBlock(bytes, Bytes(600, 2));
    putEntry(bytes, Entry{.kind = 5, .write = september2004, .tail = "empty"});
    // These five bytes do not enter the totals: the packed sum stays at 250 + 600 = 850, and 850 *
    // 8 / 1300 gives 5.231.
    putBlock(bytes, Bytes(5, 3));
    return bytes;
}

TEST(ListOperationTest, ListShowsShortNamesDirectoryRowsAndTotals) {
    const std::string expected =
        "\nArchive set.kq\n\n"
        "File name                  Size     Packed   BPB     Date  Time  Attr    CRC32\n" +
        rule + "\n" +
        "docs                          0          0 0.000 21-09-04 13:45 D.... 00000000\n"
        "readme.txt                 1000        250 2.000 21-09-04 13:45 .AHRS AA55AA55\n"
        "..klmnopqrstuvwxyz.c        300        600 16.000 31-12-99 23:59 .A... AA55AA55\n"
        "empty                         0          0 0.000 21-09-04 13:45 .A... 00000000\n" +
        rule +
        // The mean runs over all four entries: (0 + 2 + 16 + 0) / 4.
        "\n         4 file(s)         1300        850 4.500/5.231\n";
    EXPECT_EQ(listing(sampleArchive(), {"*"}), expected);
}

TEST(ListOperationTest, ViewPutsTheFullNameAboveAnEmptyNameColumn) {
    const std::string expected =
        "\nArchive set.kq\n\n"
        "File name                  Size     Packed   BPB     Date  Time  Attr    CRC32\n" +
        rule + "\n" +
        "docs/readme.txt\n"
        "                           1000        250 2.000 21-09-04 13:45 .AHRS AA55AA55\n"
        "docs/abcdefghijklmnopqrstuvwxyz.c\n"
        "                            300        600 16.000 31-12-99 23:59 .A... AA55AA55\n" +
        rule +
        // Only the listed rows are counted and summed; the mean still divides by all entries.
        "\n         2 file(s)         1300        850 4.500/5.231\n";
    // The masks leave out docs and empty, whose sizes are zero, so the sums match the full
    // listing. The mean shows the divisor: 18 / 4 = 4.500, where two rows would give 9.000.
    EXPECT_EQ(listing(sampleArchive(), {"*.txt", "*.c"}, true), expected);
}

TEST(ListOperationTest, OrvikExpHasNoRatios) {
    ProgramScope scope(ProgramKind::OrvikExp);
    Bytes bytes = orvikExpHeader();
    putEntry(bytes, Entry{.kind = 3, .attributes = 0x01, .write = september2004, .size = 12, .packed = 9,
                          .tail = "notes\\todo"});
    putBlock(bytes, Bytes(9, 0));
    const std::string expected =
        "\nArchive set.kq\n\n"
        "File name                  Size     Packed     Date  Time  Attr    CRC32\n" +
        rule + "\n" +
        "todo                         12          9 21-09-04 13:45 ...R. AA55AA55\n" + rule +
        "\n         1 file(s)           12          9\n";
    EXPECT_EQ(listing(bytes, {"*"}), expected);
}

TEST(ListOperationTest, EmptyArchivesAndUnselectedMembersGiveZeroTotals) {
    const std::string header =
        "\nArchive set.kq\n\n"
        "File name                  Size     Packed   BPB     Date  Time  Attr    CRC32\n" +
        rule + "\n" + rule;
    // A file of length 0 and an archive of only a header are both empty archives.
    EXPECT_EQ(listing({}, {"*"}), header + "\n         0 file(s)            0          0 0.000/0.000\n");
    EXPECT_EQ(listing(orvikHeader(), {"*"}), header + "\n         0 file(s)            0          0 0.000/0.000\n");
    // The four entries still exist here, but unlisted rows add nothing to the mean, so it is 0 /
    // 4.
    EXPECT_EQ(listing(sampleArchive(), {"nothing"}), header + "\n         0 file(s)            0          0 0.000/0.000\n");
}

}  // namespace
