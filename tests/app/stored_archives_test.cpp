// Real archives made by an earlier orvik (tests/files/real-*.kq) must keep decoding to
// exactly what was archived. The members are seeded generated inputs, so the expected
// bytes are made again here instead of being kept beside the archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/case_names.h"
#include "support/generated_inputs.h"
#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::Bytes;
using testing_support::fixtureFile;
using testing_support::readWholeFile;
using testing_support::runCommand;
using testing_support::ScratchDir;

namespace fs = std::filesystem;

// The members' modification time: 2004-09-21 13:45:00 UTC.
constexpr int64_t memberTime = 1095774300;

struct Member {
    Bytes bytes;
    bool executable = false;
};
using Members = std::map<std::string, Member>;  // '/'-separated path -> content

Bytes textOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct StoredArchive {
    const char* name;  // file in tests/files
    Members (*members)();
};

Members textMembers() { return {{"letter.txt", {testing_support::textLike(21, 3000)}}}; }

Members treeMembers() {
    return {
        {"tree/notes.txt", {testing_support::textLike(22, 1500)}},
        {"tree/empty.txt", {}},
        {"tree/run.sh", {textOf("#!/bin/sh\necho \"unpacked\"\n"), true}},
        {"tree/data/records.dat", {testing_support::records(23, 40, 72)}},
        {"tree/data/blob.bin", {testing_support::binaryLike(24, 2000)}},
        {"tree/data/genome.fa", {testing_support::dnaLines(25, 3000)}},
    };
}

Members audioMembers() { return {{"sound.wav", {testing_support::waveMono16(26, 1500)}}}; }

// Two solid units (text, plain binary) beside an empty file and an audio file with
// blocks of their own.
Members solidMembers() {
    return {
        {"solid/a.txt", {testing_support::textLike(31, 1200)}},   {"solid/b.txt", {testing_support::textLike(32, 900)}},
        {"solid/c.md", {testing_support::textLike(33, 800)}},     {"solid/x.bin", {testing_support::binaryLike(34, 700)}},
        {"solid/y.bin", {testing_support::binaryLike(35, 600)}},  {"solid/empty.txt", {}},
        {"solid/tone.wav", {testing_support::waveMono16(36, 400)}},
    };
}

const StoredArchive storedArchives[] = {
    {"real-text.kq", textMembers},
    {"real-tree.kq", treeMembers},
    {"real-audio.kq", audioMembers},
    {"real-solid.kq", solidMembers},
};

void PrintTo(const StoredArchive& a, std::ostream* os) { *os << a.name; }

// Every regular file under root, by '/'-separated path relative to root.
std::map<std::string, fs::path> filesUnder(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = entry.path();
    return files;
}

class StoredArchiveTest : public testing::TestWithParam<StoredArchive> {};

TEST_P(StoredArchiveTest, ExtractsExactlyWhatWasArchived) {
    const StoredArchive& a = GetParam();
    const Members expected = a.members();
    ScratchDir dir;
    fs::copy_file(fixtureFile(a.name), dir / "stored.kq");
    auto run = runCommand("cd '" + dir.path().string() + "' && '" + (binaryDir() / "orvik").string() +
                          "' x stored.kq out/ </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;

    const auto files = filesUnder(dir / "out");
    std::string names;
    for (const auto& [name, path] : files) names += name + " ";
    ASSERT_EQ(files.size(), expected.size()) << "extracted: " << names;
    for (const auto& [name, member] : expected) {
        auto found = files.find(name);
        ASSERT_NE(found, files.end()) << name << " missing; extracted: " << names;
        EXPECT_TRUE(readWholeFile(found->second) == member.bytes) << name << " differs";
        struct stat st {};
        ASSERT_EQ(stat(found->second.c_str(), &st), 0) << name;
        EXPECT_EQ(int64_t(st.st_mtime), memberTime) << name;
        EXPECT_EQ((st.st_mode & S_IXUSR) != 0, member.executable) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoredArchiveTest, testing::ValuesIn(storedArchives),
                         testing_support::NameFromField());

// Writes the inputs of every stored archive, with their times and modes, into the folder
// named by ORVIK_FIXTURE_INPUTS, to make the archives again (see tests/files/README.md).
TEST(StoredArchiveInputs, DISABLED_Write) {
    const char* target = std::getenv("ORVIK_FIXTURE_INPUTS");
    ASSERT_NE(target, nullptr) << "set ORVIK_FIXTURE_INPUTS to an empty folder";
    for (const StoredArchive& a : storedArchives) {
        const fs::path root = fs::path(target) / fs::path(a.name).stem();
        for (const auto& [name, member] : a.members()) {
            const fs::path path = root / name;
            fs::create_directories(path.parent_path());
            testing_support::writeWholeFile(path, member.bytes);
            fs::permissions(path, member.executable ? fs::perms(0755) : fs::perms(0644));
        }
        ASSERT_EQ(runCommand("find '" + root.string() + "' -exec touch -d @" + std::to_string(memberTime) +
                             " {} +").status, 0);
    }
}

}  // namespace
