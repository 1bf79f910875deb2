// Installation and the manual pages: cmake --install into a fresh prefix gives the two
// programs and their pages, and the pages render without a single groff warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runCommand;
using testing_support::ScratchDir;

// The first parent_path drops README.md and the next two climb two directories, so the fixtures
// must stay exactly two levels below the root that holds man/.
fs::path sourceDir() { return testing_support::fixtureFile("README.md").parent_path().parent_path().parent_path(); }

// The shell's own command -v exits with 0 when it finds the tool. The name goes in unquoted, so
// pass a plain word.
bool have(const char* tool) { return runCommand(std::string("command -v ") + tool + " >/dev/null").status == 0; }

TEST(InstallTest, ManPagesRenderWithoutWarnings) {
    if (!have("groff")) GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"orvik.1", "orvik-exp.1"}) {
        for (const char* device : {"utf8", "ascii"}) {
            SCOPED_TRACE(std::string(page) + " -T" + device);
            // -ww turns on every warning and -z discards the formatted page, which leaves just
            // diagnostics to be printed.
            auto result = runCommand("groff -man -ww -z -T" + std::string(device) + " '" +
                                     (sourceDir() / "man" / page).string() + "'");
            EXPECT_EQ(result.status, 0);
            // groff can warn and still exit with 0, so the status check alone would let a warning
            // through.
            EXPECT_EQ(result.output, "");
        }
    }
}

TEST(InstallTest, InstallGivesTwoProgramsAndTwoManPages) {
    if (!have("cmake")) GTEST_SKIP() << "cmake is not on the path";
    ScratchDir prefix;
    auto result = runCommand("cmake --install '" + testing_support::binaryDir().string() + "' --prefix '" +
                             prefix.path().string() + "' >/dev/null");
    // Stops here on failure, because directory_iterator throws when bin does not exist.
    ASSERT_EQ(result.status, 0) << result.output;
    int programs = 0;
    // Counting every entry also catches a third, unexpected program, which the checks by name
    // below would miss.
    for (const auto& entry : fs::directory_iterator(prefix / "bin")) {
        ++programs;
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_TRUE(info.st_mode & S_IXUSR) << entry.path();
    }
    EXPECT_EQ(programs, 2);
    EXPECT_TRUE(fs::exists(prefix / "bin" / "orvik"));
    EXPECT_TRUE(fs::exists(prefix / "bin" / "orvik-exp"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man1" / "orvik.1"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man1" / "orvik-exp.1"));
    // The installed program runs.
    EXPECT_EQ(runCommand("'" + (prefix / "bin" / "orvik").string() + "' --version").output,
              "Orvik!, PPMII based archiver\tversion:  0.23, 21 Sep 2004\n");
}

}  // namespace
