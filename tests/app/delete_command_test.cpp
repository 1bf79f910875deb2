// Delete on archives the program itself compressed from slices of the corpus: kept members
// keep their blocks byte for byte and still extract to the files they came from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;
using testing_support::runOrvikIn;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

std::vector<unsigned char> slice(const std::string& name, size_t offset, size_t length) {
    std::vector<unsigned char> all = readWholeFile(corpusFile(name));
    offset = std::min(offset, all.size());
    length = std::min(length, all.size() - offset);
    return std::vector<unsigned char>(all.begin() + offset, all.begin() + offset + length);
}

TEST(DeleteCommandTest, KeptMembersOfARealArchiveStayIntact) {
    if (!haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    ScratchDir dir;
    fs::path src = dir / "src";
    fs::create_directories(src / "docs" / "old");
    const std::pair<std::string, std::vector<unsigned char>> files[] = {
        {"docs/english.txt", slice("english-kjv-pentateuch.txt", 100000, 12000)},
        {"docs/old/russian.txt", slice("russian-cp1251.txt", 5000, 8000)},
        {"docs/old/russian2.txt", slice("russian-koi8-r.txt", 5000, 3000)},
        {"stub.exe", slice("pe32-stub.exe", 0, 16384)},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : files) writeWholeFile(src / name, bytes);
    ASSERT_EQ(runOrvikIn(src, "a -r -m16 ../set").status, 0);
    const std::vector<unsigned char> original = readWholeFile(dir / "set.kq");

    // Nothing selected: the rewritten archive is the same file, and the name that selected
    // nothing is reported with status 1.
    testing_support::CommandResult none = runOrvikIn(src, "d ../set nothing-here");
    EXPECT_EQ(none.output, "WARNING: no match for nothing-here\n");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(readWholeFile(dir / "set.kq"), original);

    // Removing the directory entry docs/old (a mask, so not what lies below it) turns the
    // relative entries after it into new forms; an exclusion keeps one member the mask selects.
    EXPECT_EQ(runOrvikIn(src, "d ../set 'docs/ol[d]' '*.exe' empty -xempty").output, "");
    EXPECT_LT(readWholeFile(dir / "set.kq").size(), original.size());
    testing_support::CommandResult listed = runOrvikIn(dir.path(), "v set");
    for (const char* gone : {"\ndocs/old\n", "stub.exe"}) EXPECT_EQ(listed.output.find(gone), std::string::npos) << gone;

    fs::create_directory(dir / "out");
    ASSERT_EQ(runOrvikIn(dir / "out", "x ../set").status, 0);
    for (const auto& [name, bytes] : files) {
        bool kept = name != "stub.exe";
        ASSERT_EQ(fs::exists(dir / "out" / name), kept) << name;
        if (kept) {
            EXPECT_EQ(readWholeFile(dir / "out" / name), bytes) << name;
        }
    }
    // docs/old itself is gone from the archive; extraction made it only as a path.
    EXPECT_NE(listed.output.find("docs/old/russian.txt"), std::string::npos);
}

}  // namespace
