#include <gtest/gtest.h>

#include "fs/compare_names.h"
#include "fs/lower_case_table.h"

namespace {

TEST(LowerCaseTableTest, FoldsOnlyAsciiAndCyrillicCapitals) {
    for (int x = 0; x < 256; ++x) {
        int expected = x;
        if ((x >= 'A' && x <= 'Z') || (x >= 0xC0 && x <= 0xDF)) expected = x + 0x20;
        if (x == 0xA8) expected = 0xB8;
        EXPECT_EQ(lowerCaseTable[x], expected) << "byte " << x;
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

// Folded order first; names that fold alike are told apart by their bytes.
TEST(CompareNamesTest, FoldedOrderWithByteTieBreak) {
    const CompareCase cases[] = {
        {"DIR", "dir", -1},
        {"dir", "DIR", 1},
        {"dir", "dir", 0},
        {"README", "readme", -1},
        {"Readme\\b", "readme\\a", 1},  // a later difference after folding decides first
        {"a\\B", "a\\c", -1},
        {"dir", "dir\\a", -1},
        {"dir\\a", "dir", 1},
        {"b", "A", 1},
        {"A", "b", -1},
        {"", "", 0},
        {"", "a", -1},
        // Bytes compare unsigned: a Cyrillic letter sorts after every ASCII one.
        {"\xE0", "z", 1},
        {"\xC0", "\xE0", -1},
        {"\xE0", "\xE0", 0},
        // The backslash (0x5C) sorts after the folded capitals' range but before small letters.
        {"a\\b", "a_b", -1},
    };
    for (const CompareCase& c : cases) EXPECT_EQ(compareNames(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
