/*
 * Builds small trees on disk, scans them with DirectoryListing and compares the stored names and
 * the warnings with what the tree should give. The fixture makes a scratch directory current
 * first, so an empty base path means that directory and names come out relative to it. Entries are
 * stored with backslashes between components, while warnings quote the native path with slashes.
 * Scan order is not fixed between siblings, so most tests sort before comparing; a listing also
 * holds the working directory at its base path for as long as it lives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "fs/directory_listing.h"
#include "fs/file_stamp.h"
#include "fs/name_comparator.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

std::vector<std::string> namesOf(const DirectoryListing& listing) {
    std::vector<std::string> names;
    for (int i = 0; i < listing.count; ++i) names.emplace_back(listing.at(i));
    return names;
}

// Takes its argument by value, so the caller's vector keeps the scan order that the position
// checks in WithAndWithoutRecursion depend on.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Sorted because warnings arise in scan order, which depends on how the file system returns
// entries.
std::vector<std::string> warningTexts(const DirectoryListing& listing) {
    std::vector<std::string> texts;
    for (const ScanWarning& warning : listing.warnings()) texts.push_back(describeScanWarning(warning));
    return sorted(texts);
}

// Each test scans a tree of its own from inside it.
class DirectoryListingTest : public ::testing::Test {
protected:
    DirectoryListingTest() : previous_(stdfs::current_path()) { stdfs::current_path(dir.path()); }
    // The body runs before the members are destroyed, so the process has left the scratch
    // directory by the time dir goes.
    ~DirectoryListingTest() override { stdfs::current_path(previous_); }

    ScratchDir dir;

private:
    stdfs::path previous_;
};

TEST_F(DirectoryListingTest, WithAndWithoutRecursion) {
    stdfs::create_directories("a/b");
    writeWholeFile("a/b/c.txt", "c");
    writeWholeFile("top.txt", "t");

    DirectoryListing flat("", false);
    EXPECT_EQ(sorted(namesOf(flat)), (std::vector<std::string>{"a", "top.txt"}));

    DirectoryListing deep("", true);
    std::vector<std::string> names = namesOf(deep);
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"a", "a\\b", "a\\b\\c.txt", "top.txt"}));
    // A directory is listed after what it holds.
    auto position = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // Both checks use the unsorted names, since sorting would put each parent before its contents.
    EXPECT_LT(position("a\\b\\c.txt"), position("a\\b"));
    EXPECT_LT(position("a\\b"), position("a"));
    EXPECT_TRUE(deep.warnings().empty());
}

TEST_F(DirectoryListingTest, DotFilesAreListedAndHidden) {
    stdfs::create_directory(".config");
    writeWholeFile(".config/.rc", "x");
    DirectoryListing listing("", true);
    EXPECT_EQ(sorted(namesOf(listing)), (std::vector<std::string>{".config", ".config\\.rc"}));
    // The stored form of a name, backslash included, is accepted directly by captureFileStamp. Bit
    // 0x02 marks a dot file as hidden.
    EXPECT_EQ(captureFileStamp(".config\\.rc").attributes & 0x02, 0x02u);
    // 0x12 is the directory bit 0x10 together with the hidden bit 0x02.
    EXPECT_EQ(captureFileStamp(".config").attributes & 0x12, 0x12u);
}

TEST_F(DirectoryListingTest, LinksAndNamesThatCannotBeStored) {
    stdfs::create_directory("real");
    writeWholeFile("real/inside.txt", "x");
    writeWholeFile("target.txt", "x");
    ASSERT_EQ(symlink("real", "linked-dir"), 0);
    ASSERT_EQ(symlink("target.txt", "linked-file"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    // On a POSIX file system this is one file whose name contains a backslash. Stored as it is, it
    // would read as a file slash inside a directory back.
    writeWholeFile("real/back\\slash", "x");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);

    DirectoryListing listing("", true);
    // linked-dir appears but linked-dir\inside.txt does not: the link is recorded as an entry and
    // its contents are reached only through real.
    EXPECT_EQ(sorted(namesOf(listing)),
              (std::vector<std::string>{"linked-dir", "linked-file", "real", "real\\inside.txt", "target.txt"}));
    EXPECT_EQ(warningTexts(listing), (std::vector<std::string>{
                                         "WARNING: not entering linked-dir: symbolic link to a directory",
                                         "WARNING: skipping dangling: dangling symbolic link",
                                         "WARNING: skipping pipe: not a regular file or directory",
                                         "WARNING: skipping real/back\\slash: a backslash in a name cannot be stored",
                                     }));

    // Without recursion a linked directory is listed like any directory, with no warning.
    DirectoryListing flat("", false);
    // The backslash warning is absent as well, because a flat scan never looks inside real.
    EXPECT_EQ(warningTexts(flat), (std::vector<std::string>{
                                      "WARNING: skipping dangling: dangling symbolic link",
                                      "WARNING: skipping pipe: not a regular file or directory",
                                  }));
}

// What a killed run leaves behind is never archived by the next one: files named like our
// temporary files are skipped with a warning; look-alikes are ordinary files.
TEST_F(DirectoryListingTest, LeftoverTemporaryFilesAreSkipped) {
    stdfs::create_directory("sub");
    // The first two names are the ones to be skipped. The others miss the pattern by having
    // nothing between kq and .tmp, capitals that do not fit there, a further extension, or a
    // different start.
    for (const char* name : {"kq1a2b.tmp", "sub/kq0.tmp", "kq.tmp", "kqXYZ.tmp", "kq12.tmp.txt", "akq1.tmp"})
        writeWholeFile(name, "x");
    // A directory with a matching name is still listed, so the rule applies to files alone.
    stdfs::create_directory("kq99.tmp");
    DirectoryListing listing("", true);
    EXPECT_EQ(sorted(namesOf(listing)), (std::vector<std::string>{"akq1.tmp", "kq.tmp", "kq12.tmp.txt", "kq99.tmp",
                                                                  "kqXYZ.tmp", "sub"}));
    EXPECT_EQ(warningTexts(listing), (std::vector<std::string>{
                                         "WARNING: skipping kq1a2b.tmp: named like a temporary file of an interrupted run",
                                         "WARNING: skipping sub/kq0.tmp: named like a temporary file of an interrupted run",
                                     }));
}

TEST_F(DirectoryListingTest, NamesLongerThanAnArchiveStores) {
    // Two components of 100 with their separators make 202 characters; 56 more give 258, the
    // longest name stored, and 57 give 259.
    std::string component(100, 'd');
    stdfs::create_directories(component + "/" + component);
    std::string deep = component + "/" + component + "/";
    writeWholeFile(deep + std::string(56, 'f'), "x");  // 258 characters: stored
    writeWholeFile(deep + std::string(57, 'g'), "x");  // 259: left out
    DirectoryListing listing("", true);
    // The three entries are the two directories and the file of 258 characters.
    EXPECT_EQ(listing.count, 3);
    ASSERT_EQ(listing.warnings().size(), 1u);
    EXPECT_EQ(listing.warnings()[0].reason, ScanWarning::Reason::NameTooLong);
    EXPECT_EQ(listing.warnings()[0].name, deep + std::string(57, 'g'));
}

TEST_F(DirectoryListingTest, UnreadableDirectoryIsListedWithAWarning) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    stdfs::create_directory("closed");
    writeWholeFile("closed/secret", "x");
    ASSERT_EQ(chmod("closed", 0), 0);
    DirectoryListing listing("", true);
    // The mode is given back before any check, so that an assertion that ends the test early does
    // not leave a directory that cannot be cleaned up.
    chmod("closed", 0700);
    EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"closed"}));
    ASSERT_EQ(listing.warnings().size(), 1u);
    EXPECT_EQ(listing.warnings()[0].reason, ScanWarning::Reason::UnreadableDirectory);
}

TEST_F(DirectoryListingTest, EntriesOfADirectoryWithoutSearchRightAreReported) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    stdfs::create_directory("listable");
    writeWholeFile("listable/f", "x");
    // Read without search permission lets the scan obtain the name f but not its attributes, so
    // the warning is about the entry and not about the directory.
    ASSERT_EQ(chmod("listable", 0400), 0);
    DirectoryListing listing("", true);
    chmod("listable", 0700);
    EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"listable"}));
    ASSERT_EQ(listing.warnings().size(), 1u);
    EXPECT_EQ(describeScanWarning(listing.warnings()[0]), "WARNING: skipping listable/f: its attributes cannot be read");
}

TEST_F(DirectoryListingTest, BasePathIsCurrentUntilTheListingGoes) {
    stdfs::create_directories("base/sub");
    writeWholeFile("base/sub/f", "x");
    stdfs::path before = stdfs::current_path();
    {
        // The inner block ends the listing's lifetime, which is what brings the working directory
        // back for the check after it.
        DirectoryListing listing("base", true);
        // Names are relative to the base path, so base itself is neither an entry nor a prefix.
        EXPECT_EQ(sorted(namesOf(listing)), (std::vector<std::string>{"base\\sub", "base\\sub\\f"}));
        EXPECT_EQ(stdfs::current_path(), before / "base");
    }
    EXPECT_EQ(stdfs::current_path(), before);

    try {
        // When a constructor throws, the object's destructor does not run, so the constructor
        // itself must leave the working directory unchanged.
        DirectoryListing missing("no-such-dir", false);
        FAIL() << "a missing base path was accepted";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "Cannot change the working directory");
    }
    EXPECT_EQ(stdfs::current_path(), before);
}

TEST_F(DirectoryListingTest, SortsIntoNameOrder) {
    stdfs::create_directories("Docs/sub");
    writeWholeFile("Docs/sub/z", "x");
    writeWholeFile("Docs/a.txt", "x");
    writeWholeFile("b.txt", "x");
    writeWholeFile("docs-notes", "x");
    DirectoryListing listing("", true);
    quickSort(listing, NameComparator());
    // Case folded byte order: the backslash (0x5C) sorts after '-' and before letters.
    EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"b.txt", "Docs", "docs-notes", "Docs\\a.txt",
                                                          "Docs\\sub", "Docs\\sub\\z"}));
}

TEST_F(DirectoryListingTest, EmptyDirectory) {
    DirectoryListing listing("", true);
    EXPECT_EQ(listing.count, 0);
    EXPECT_TRUE(listing.warnings().empty());
}

}  // namespace
