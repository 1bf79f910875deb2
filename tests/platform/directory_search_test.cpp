/*
 * Checks wildcard and exact-name directory searches: which names a pattern selects and how each
 * entry is classified. The first test goes through a helper that drains findFirst and findNext
 * into a sorted list; the second walks the search itself, because it needs the flags and status of
 * each entry. Both fill a fresh ScratchDir first, so complete lists and counts can be expected.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/directory_search.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::writeWholeFile;

std::vector<std::string> found(const std::string& pattern) {
    std::vector<std::string> names;
    platform::DirectorySearch search;
    platform::FoundEntry entry;
    for (bool more = search.findFirst(pattern.c_str(), entry); more; more = search.findNext(entry))
        names.emplace_back(entry.name);
    // Directory order is up to the file system, so the names are sorted to match the expected
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DirectorySearchTest, WildcardsAndExactNames) {
    ScratchDir dir;
    writeWholeFile(dir / "a.txt", "x");
    writeWholeFile(dir / "b.txt", "x");
    writeWholeFile(dir / "c.dat", "x");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    writeWholeFile(dir / "sub/inner", "x");
    // The pattern is in stored form: `\` separates.
    std::string base = dir.path().string();
    for (char& c : base)
        if (c == '/') c = '\\';

    EXPECT_EQ(found(base + "\\*"), (std::vector<std::string>{"a.txt", "b.txt", "c.dat", "sub"}));
    EXPECT_EQ(found(base + "\\*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(found(base + "\\?.dat"), (std::vector<std::string>{"c.dat"}));
    // The entry carries only the last component, not the path leading to it.
    EXPECT_EQ(found(base + "\\sub\\inner"), (std::vector<std::string>{"inner"}));
    EXPECT_TRUE(found(base + "\\missing").empty());
    // The parent directory exists, yet naming it exactly finds nothing.
    EXPECT_TRUE(found(base + "\\..").empty());
}

TEST(DirectorySearchTest, WhatEachEntryStandsFor) {
    ScratchDir dir;
    writeWholeFile(dir / "file", "12345");
    ASSERT_EQ(symlink("file", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("gone", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    platform::DirectorySearch search;
    platform::FoundEntry entry;
    int seen = 0;
    for (bool more = search.findFirst((dir.path().string() + "/*").c_str(), entry); more;
         more = search.findNext(entry), ++seen) {
        std::string name = entry.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(entry.isSymbolicLink, name == "to-file" || name == "dangling");
        EXPECT_EQ(entry.isDangling, name == "dangling");
        EXPECT_EQ(entry.isSpecial, name == "fifo");
        EXPECT_FALSE(entry.isInaccessible);
        // The status of a link is that of its target: 5 bytes for "12345", where the link's own
        // text, "file", has 4.
        if (name == "file" || name == "to-file") {
            EXPECT_EQ(entry.status.size, 5u);
            EXPECT_EQ(entry.status.attributes & 0x20, 0x20u);
        }
    }
    EXPECT_EQ(seen, 4);

    platform::DirectorySearch unreadable;
    // A regular file cannot be listed as a directory. findFirst returns false just as it does for
    // no match, and unreadable() tells the two apart.
    EXPECT_FALSE(unreadable.findFirst((dir.path().string() + "/file/*").c_str(), entry));
    EXPECT_TRUE(unreadable.unreadable());
}

}  // namespace
