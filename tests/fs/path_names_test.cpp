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

}  // namespace
