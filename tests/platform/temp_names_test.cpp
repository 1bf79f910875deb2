/*
 * Checks that temporary files get fresh names of a fixed form in the given directory, that a
 * missing directory is reported as failure, and that the scratch directory follows TMPDIR. The
 * last test changes the environment of the whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/temp_names.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

TEST(TempNamesTest, NamesAreFreshKqFilesInTheDirectory) {
    ScratchDir dir;
    std::set<std::string> seen;
    // With or without a trailing slash, the prefix expected below has exactly one slash before
    // "kq".
    for (const std::string& directory : {dir.path().string(), dir.path().string() + "/"}) {
        for (int i = 0; i < 200; ++i) {
            char name[platform::tempNameSize];
            platform::NativeHandle fd = platform::createTempFile(directory.c_str(), name);
            ASSERT_NE(fd, platform::invalidHandle);
            // Only the descriptor is closed. The set spans both spellings of the directory, so all
            // 400 names must differ.
            close(fd);
            std::string text = name;
            std::string prefix = dir.path().string() + "/kq";
            ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
            ASSERT_EQ(text.substr(text.size() - 4), ".tmp");
            // What is left between the prefix and the 4 characters of ".tmp" may hold lowercase
            // hexadecimal digits only.
            std::string number = text.substr(prefix.size(), text.size() - 4 - prefix.size());
            EXPECT_EQ(number.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
            EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
        }
    }
}

TEST(TempNamesTest, MissingDirectoryMakesNoName) {
    ScratchDir dir;
    char name[platform::tempNameSize];
    EXPECT_EQ(platform::createTempFile((dir / "absent").c_str(), name), platform::invalidHandle);
    EXPECT_FALSE(platform::makeTempName((dir / "absent").c_str(), name));
}

TEST(TempNamesTest, MakeTempNameLeavesAnEmptyPrivateFile) {
    ScratchDir dir;
    char name[platform::tempNameSize];
    ASSERT_TRUE(platform::makeTempName(dir.path().c_str(), name));
    struct stat info{};
    ASSERT_EQ(stat(name, &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TempNamesTest, ScratchDirectoryFollowsTmpdir) {
    const char* old = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer from getenv; later `old` is
    // only tested for null.
    std::string saved = old ? old : "";
    struct Case {
        std::string value;
        std::string expected;
    };
    // An empty value and one of 5000 characters both fall back to /tmp.
    const Case cases[] = {{"/var/scratch", "/var/scratch"}, {"", "/tmp"}, {std::string(5000, 'x'), "/tmp"}};
    for (const Case& c : cases) {
        setenv("TMPDIR", c.value.c_str(), 1);
        EXPECT_EQ(std::string(platform::tempDirectory()), c.expected);
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(std::string(platform::tempDirectory()), "/tmp");
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
