#include <gtest/gtest.h>

#include <string>

#include "fs/lower_case_table.h"
#include "fs/wildcard_matcher.h"

namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

// Bytes above 0x7F spelled out, so the Windows-1251 cases read as what they are.
const std::string kCyrillicCapitals = "\xC0\xC1\xC2";
const std::string kCyrillicSmall = "\xE0\xE1\xE2";

const MaskCase kMaskCases[] = {
    // Runs and single characters; both cross the backslash.
    {"*", "", true},
    {"*", "a\\b\\c", true},
    {"?", "x", true},
    {"?", "\\", true},
    {"?", "", false},
    {"?", "xy", false},
    {"*.TXT", "a\\b.txt", true},
    {"*.txt", "a.txt.bak", false},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"*a", "", false},
    // Two runs in a row need a character: the first run finds no start in an empty name.
    {"**", "", false},
    {"**", "x", true},
    // Anchored at both ends.
    {"abc", "abcd", false},
    {"bcd", "abcd", false},
    // Sets, ranges and negation.
    {"[a-c]x", "bx", true},
    {"[a-c]x", "Bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "ax", false},
    {"[^a-c]x", "dx", true},
    {"[-a]", "-", true},
    {"[-a]", "a", true},
    {"[a-]", "a", false},
    {"[a-]", "-", false},
    {"[z-a]", "z", false},
    {"[z-a]", "a", false},
    {"[abc]", "", false},
    {"[]", "]", false},
    {"[!]", "x", true},
    {"[a-c", "a", false},
    {"[A-C]", "b", true},
    // Escape.
    {"/*", "*", true},
    {"/*", "a", false},
    {"/?", "?", true},
    {"/?", "x", false},
    {"[/]]", "]", true},
    {"[a/-z]", "-", true},
    {"[a/-z]", "m", false},
    {"ab/", "ab", false},
    {"ab/", "ab/", false},
    {"[ab/", "a", false},
};

TEST(WildcardMatcherTest, MaskLanguage) {
    for (const MaskCase& c : kMaskCases) {
        WildcardMatcher matcher(c.mask, false);
        EXPECT_EQ(matcher.matches(c.name), c.matches) << "mask '" << c.mask << "' name '" << c.name << "'";
    }
}

TEST(WildcardMatcherTest, FoldsWindows1251Capitals) {
    EXPECT_TRUE(WildcardMatcher(kCyrillicCapitals.c_str(), false).matches(kCyrillicSmall.c_str()));
    EXPECT_TRUE(WildcardMatcher(kCyrillicSmall.c_str(), false).matches(kCyrillicCapitals.c_str()));
    EXPECT_TRUE(WildcardMatcher("\xA8", false).matches("\xB8"));
    EXPECT_TRUE(WildcardMatcher("[\xC0-\xC2]", false).matches("\xE1"));
    // 0xDF folds to 0xFF, but no other byte of 0x80..0xFF folds.
    EXPECT_FALSE(WildcardMatcher("\x80", false).matches("\x90"));
}

TEST(WildcardMatcherTest, CaseSensitiveMatcherComparesBytes) {
    EXPECT_FALSE(WildcardMatcher("ABC", true).matches("abc"));
    EXPECT_TRUE(WildcardMatcher("A?C", true).matches("ABC"));
}

TEST(WildcardMatcherTest, FailedRunStopsEnclosingRuns) {
    WildcardMatcher matcher("*a*b", false);
    // The inner run fails at every start, so the outer run gives up with the cut result.
    EXPECT_EQ(matcher.match(matcher.pattern, "aaaa"), WildcardMatcher::NoMatchAnyLaterStart);
    // Many runs over a long name that cannot match finish quickly thanks to the cut.
    std::string longName(4000, 'a');
    WildcardMatcher many("*a*a*a*a*a*a*a*a*a*a*b", false);
    EXPECT_FALSE(many.matches(longName.c_str()));
}

// Several '*' in a row act as one run that needs a character to start on; masks of any
// length come from the command line and from list files, so a long row of them must not
// nest one call per '*'.
TEST(WildcardMatcherTest, RowsOfRunsOfAnyLength) {
    const std::string many(2000000, '*');
    struct Case {
        std::string mask;
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"*", "", WildcardMatcher::Match},
        {"**", "", WildcardMatcher::NoMatchAnyLaterStart},
        {"***", "", WildcardMatcher::NoMatchAnyLaterStart},
        {"**", "x", WildcardMatcher::Match},
        {"a**", "a", WildcardMatcher::NoMatchAnyLaterStart},
        {"a**", "ab", WildcardMatcher::Match},
        {"**b", "b", WildcardMatcher::Match},
        {"**b", "ab", WildcardMatcher::Match},
        {"**b", "ac", WildcardMatcher::NoMatchAnyLaterStart},
        {"a***b*c", "aXbYc", WildcardMatcher::Match},
        // An escaped '*' is an ordinary character and does not join the row.
        {"/**", "*", WildcardMatcher::Match},
        {"/**", "*x", WildcardMatcher::Match},
        {"*/*", "x*", WildcardMatcher::Match},
        {"*/*", "x", WildcardMatcher::NoMatchAnyLaterStart},
        {many, "", WildcardMatcher::NoMatchAnyLaterStart},
        {many, "name", WildcardMatcher::Match},
        {many + "x", "abx", WildcardMatcher::Match},
        {many + "y", "abx", WildcardMatcher::NoMatchAnyLaterStart},
        {"a" + many + "?" + many + "c", "abc", WildcardMatcher::Match},
    };
    for (const Case& c : cases) {
        WildcardMatcher matcher(c.mask.c_str(), false);
        EXPECT_EQ(matcher.match(matcher.pattern, c.name), c.result)
            << "mask of " << c.mask.size() << " characters '" << c.mask.substr(0, 12) << "' name '" << c.name << "'";
    }
}

}  // namespace
