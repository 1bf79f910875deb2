#include <gtest/gtest.h>

#include "fs/native_names.h"
#include "fs/path_names.h"

namespace {

TEST(PathNamesTest, JoinPath) {
    EXPECT_EQ(joinPath("", "a.txt"), "a.txt");
    EXPECT_EQ(joinPath("docs", "a.txt"), "docs\\a.txt");
    EXPECT_EQ(joinPath("a\\b", "c"), "a\\b\\c");
}

TEST(PathNamesTest, WithDefaultExtension) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"backup", "backup.kq"},
        {"backup.old", "backup.old"},
        // Only the last component counts: a dot in a directory part does not.
        {"dir.old/backup", "dir.old/backup.kq"},
        {"backup.2004/archive", "backup.2004/archive.kq"},
        {"/tmp/x.y/z", "/tmp/x.y/z.kq"},
        {"dir/backup.kq", "dir/backup.kq"},
        // A backslash is an ordinary character of a native name.
        {"dir\\backup.old", "dir\\backup.old"},
    };
    for (const Case& c : cases) EXPECT_EQ(withDefaultExtension(c.name), c.expected) << c.name;
}

TEST(PathNamesTest, SeparatorsBetweenTypedAndStoredNames) {
    EXPECT_EQ(toStoredName("docs/old/*.txt"), "docs\\old\\*.txt");
    EXPECT_EQ(toDisplayName("docs\\old\\a.txt"), "docs/old/a.txt");
}

TEST(PathNamesTest, DisplayNamesCannotSteerTheTerminal) {
    struct Case {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"fake\nExtracting ok", "fake\\x0aExtracting ok"},
        {"bell\x07\x7f", "bell\\x07\\x7f"},
        // C1 controls in UTF-8 (CSI is C2 9B); other UTF-8 and code-page letters pass.
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
        {"caf\xc3\xa9 \xe0\xe1", "caf\xc3\xa9 \xe0\xe1"},
        {"trailing\xc2", "trailing\xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(toDisplayName(c.stored), c.shown) << c.shown;
}

}  // namespace
