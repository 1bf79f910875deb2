/*
 * Checks which stored, backslash-separated names a list of masks selects, and how the lines of a
 * list file turn into masks. The matching tests fill a StringList and put literal names to
 * matchesAny or isSelected; one of them takes its expected answers from WildcardMatcher. The list
 * file tests write a file into a scratch directory, append it to a list that already holds one
 * mask, and compare the joined result. Their fixture restores the global programKind, which one of
 * them changes.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/error.h"
#include "base/hat.h"
#include "base/program_kind.h"
#include "fs/mask_list.h"
#include "fs/wildcard_matcher.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::writeWholeFile;

void fill(StringList& list, std::initializer_list<const char*> masks) {
    for (const char* mask : masks) list.appendCopy(mask);
}

// The bar marks where one mask ends, so a wrongly split or merged line changes the text: masks "a"
// and "b" give "a|b", and an empty list gives "".
std::string joined(const StringList& list) {
    std::string text;
    for (int i = 0; i < list.count; ++i) text += std::string(i ? "|" : "") + list.at(i);
    return text;
}

struct SelectionCase {
    const char* mask;
    const char* name;
    bool selected;
};

// Each case has a list of its own with a single mask. A tail counts only from just after a
// backslash, so "file.txt" meets "docs\old\file.txt" but not "docs\oldfile.txt", and "docs\*"
// meets "x\docs\a" through the tail "docs\a".
TEST(MatchesAnyTest, WholeNameOrTailAfterABackslash) {
    const SelectionCase cases[] = {
        {"file.txt", "file.txt", true},
        {"file.txt", "docs\\old\\file.txt", true},
        {"file.txt", "docs\\oldfile.txt", false},
        {"docs\\*", "docs\\a.txt", true},
        {"docs\\*", "docs\\sub\\b.txt", true},
        {"docs\\*", "docs", false},
        {"docs\\*", "x\\docs\\a", true},
        {"*.txt", "a\\b\\c.txt", true},
        {"*.TXT", "a\\b.txt", true},
        {"dir", "dir", true},
        {"dir", "x\\dir", true},
        {"dir", "dir\\a", false},
        {"old\\*.txt", "docs\\old\\a.txt", true},
        {"[a-c]*", "z\\b.txt", true},
        {"*", "", true},
        // A mask with a backslash in front never meets an empty tail.
        {"\\a", "x\\a", false},
    };
    for (const SelectionCase& c : cases) {
        StringList masks;
        masks.appendCopy(c.mask);
        EXPECT_EQ(matchesAny(masks, c.name), c.selected) << "mask '" << c.mask << "' name '" << c.name << "'";
    }
}

TEST(MatchesAnyTest, ListsAndSelectionRule) {
    StringList empty;
    EXPECT_FALSE(matchesAny(empty, "a"));

    StringList several;
    fill(several, {"*.c", "*.h", "Makefile"});
    EXPECT_TRUE(matchesAny(several, "src\\x.h"));
    // A mask without wildcards is a name, and names differ by case on Linux.
    EXPECT_TRUE(matchesAny(several, "Makefile"));
    EXPECT_TRUE(matchesAny(several, "src\\Makefile"));
    EXPECT_FALSE(matchesAny(several, "makefile"));
    // Matches through "*.h": a mask with wildcards ignores case, unlike the plain name above.
    EXPECT_TRUE(matchesAny(several, "X.H"));
    EXPECT_FALSE(matchesAny(several, "x.cpp"));

    StringList include;
    StringList exclusions;
    fill(include, {"*"});
    fill(exclusions, {"*.tmp"});
    // An exclusion wins even though "*" includes every name here.
    EXPECT_FALSE(isSelected("x.tmp", include, exclusions));
    EXPECT_FALSE(isSelected("d\\x.tmp", include, exclusions));
    EXPECT_TRUE(isSelected("x.txt", include, exclusions));
    // An empty include list selects nothing, even when nothing is excluded.
    EXPECT_FALSE(isSelected("x.txt", empty, empty));
}

// The tail form is matched without building "*\\" + mask; over every pairing of these masks
// and names it must agree with the matcher run on that text.
TEST(MatchesAnyTest, TailFormAgreesWithTheRunPrefixedMask) {
    const char* masks[] = {"a",   "*",    "a*",    "*a",   "a\\b", "*\\*", "?",      "[ab]*",
                           "a?b", "*a*b", "[!a]", "**",   "\\",   "b\\*", "a*\\b", "*b*"};
    const char* names[] = {"",    "a",     "b",      "\\",     "a\\b",  "b\\a",    "a\\a\\b",
                           "ab",  "x\\ab", "a\\\\b", "\\a",    "aab\\b", "b\\b\\a", "x\\y\\z"};
    for (const char* mask : masks) {
        std::string prefixed = std::string("*\\") + mask;
        // Both matchers fold case, while matchesAny compares masks without wildcards by case. The
        // letters in both tables are all small, so that difference cannot upset the comparison.
        WildcardMatcher whole(mask, false);
        WildcardMatcher tail(prefixed.c_str(), false);
        StringList list;
        list.appendCopy(mask);
        for (const char* name : names) {
            // match returns a result code, not a bool, so it is compared with 1. For mask "a" and
            // name "b\a" the whole form fails, but "*\a" matches with the run taking "b".
            bool expected = whole.match(whole.pattern, name) == 1 || tail.match(tail.pattern, name) == 1;
            EXPECT_EQ(matchesAny(list, name), expected) << "mask '" << mask << "' name '" << name << "'";
        }
    }
}

TEST(MatchesAnyTest, MaskLongerThanTheStoredNameLimit) {
    std::string longName(300, 'n');
    StringList masks;
    masks.appendCopy(longName.c_str());
    EXPECT_TRUE(matchesAny(masks, longName.c_str()));
    // The tail form is tried too: a mask cut short on either path would no longer equal the 300
    // characters.
    EXPECT_TRUE(matchesAny(masks, ("dir\\" + longName).c_str()));
}

class ListFileTest : public ::testing::Test {
protected:
    // Runs after a failed test as well, so a changed program kind does not leak into later tests.
    void TearDown() override { programKind = ProgramKind::Orvik; }
    ScratchDir dir;
};

TEST_F(ListFileTest, LinesAsMasks) {
    struct Case {
        const char* label;
        std::string content;
        std::string masks;
    };
    const std::string longLine(300, 'q');
    const Case cases[] = {
        {"blank line skipped, leading blank kept", "a.txt\n\n b.txt\n", "a.txt| b.txt"},
        {"CR LF", "a.txt\r\nb.txt\r\n", "a.txt|b.txt"},
        {"CR alone, no final line end", "a\rb", "a|b"},
        {"tabs and trailing blanks kept", "\tx \n", "\tx "},
        {"typed separator becomes the stored one", "docs/old/*.txt\n", "docs\\old\\*.txt"},
        {"long line kept whole", longLine + "\nz", longLine + "|z"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir / "list.txt";
        writeWholeFile(path, c.content);
        StringList masks;
        // A mask already in the list shows that the file's lines are added after it and do not
        // replace it.
        masks.appendCopy("first");
        appendListFile(masks, path.c_str());
        // An empty file must add nothing, not even an empty mask, so the bar is expected only when
        // the case has masks.
        EXPECT_EQ(joined(masks), "first" + (c.masks.empty() ? "" : "|" + c.masks)) << c.label;
    }
}

TEST_F(ListFileTest, MissingListFileIsAnErrorInBothPrograms) {
    std::string missing = dir / "missing.lst";
    for (ProgramKind kind : {ProgramKind::Orvik, ProgramKind::OrvikExp}) {
        programKind = kind;
        StringList masks;
        masks.appendCopy("kept");
        try {
            appendListFile(masks, missing.c_str());
            // Records the failure without leaving the test, so the list is still checked and the
            // other program kind still runs.
            ADD_FAILURE() << "a missing list file was accepted";
        } catch (const OrvikError& error) {
            EXPECT_STREQ(error.what(), "Cannot open file");
        }
        // A list file that cannot be opened must leave the list as it was.
        EXPECT_EQ(joined(masks), "kept");
    }
}

}  // namespace
