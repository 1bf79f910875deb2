// orvik-exp's solid archives (switch s): a small mixed tree round-trips through units coded
// with the PPM* engine, at any worker count to the same bytes; a selection comes out
// alone; delete re-codes only the unit that loses a member; and each program refuses the
// other's solid archives.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_session.h"
#include "support/generated_inputs.h"
#include "support/mixed_tree.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Texts, binaries and DNA of several files each (a unit per kind), beside an audio file and
// an empty file that keep their own blocks, and a directory. Small: the engine is slow.
void writeMixedTree(const fs::path& root) {
    using namespace testing_support;
    std::vector<TreeInput> inputs = {
        {"docs/guide.txt", textLike(1, 12000)}, {"docs/notes.md", wordSalad(2, 5000)},
        {"bin/one.bin", binaryLike(4, 8000)},   {"bin/two.bin", binaryLike(5, 6000)},
        {"data/g1.fa", dnaLines(7, 9000)},      {"data/g2.fa", dnaLines(8, 7000)},
        {"sound/tone.wav", waveMono16(9, 6000)}, {"empty.txt", {}},
    };
    for (int i = 0; i < 6; ++i) inputs.push_back({"src/f" + std::to_string(i) + ".c", textLike(20 + uint64_t(i), 300 + 211 * size_t(i))});
    writeTreeInputs(root, inputs);
    fs::create_directories(root / "empty-dir");
    long stamp = 1600000000;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        timeval times[2] = {{stamp + 400000000, 0}, {stamp, 0}};
        ::utimes(entry.path().c_str(), times);
        stamp += 60;
    }
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// The SolidUnit chunks of an archive, whole (header and payload).
std::vector<std::string> unitsOf(const std::string& bytes) {
    std::vector<std::string> units;
    for (size_t at = 0; at + 6 <= bytes.size();) {
        const uint8_t kind = uint8_t(bytes[at]);
        size_t length = le32(bytes, at + 2);
        // Four entry kinds declare 2 bytes less than they hold.
        if (kind == 1 || kind == 2 || kind == 5 || kind == 6) length += 2;
        if (kind == 10) units.push_back(bytes.substr(at, 6 + length));
        at += 6 + length;
    }
    return units;
}

std::string magicOf(const std::string& bytes) { return bytes.substr(6, 4); }

class ExpSolidArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { writeMixedTree(tree()); }
    fs::path tree() const { return dir.path() / "tree"; }
    fs::path archive() const { return dir.path() / "arc.ox"; }
    fs::path extract(const std::string& extra = "") {
        fs::path out = dir.path() / ("out" + std::to_string(++extractions));
        fs::create_directories(out);
        auto result = orvikExp(out, "x -y ../arc.ox " + extra);
        EXPECT_EQ(result.status, 0) << result.output;
        return out;
    }
    ScratchDir dir;
    int extractions = 0;
};

TEST_F(ExpSolidArchiveTest, TreeComesBackExactlyAtAnyWorkerCount) {
    ASSERT_EQ(orvikExp(tree(), "a -r -s -j1 ../arc.ox").status, 0);
    const std::string bytes = readFile(archive());
    EXPECT_EQ(magicOf(bytes), "O!KS");
    const std::vector<std::string> units = unitsOf(bytes);
    ASSERT_GE(units.size(), 3u);
    // The unit body is orvik-exp's block: windowLog 22 and scan depth 32 after U and M.
    EXPECT_EQ(uint8_t(units.front()[6 + 12]), 22);
    EXPECT_EQ(uint8_t(units.front()[6 + 13]), 32);
    auto list = orvikExp(tree(), "l ../arc.ox");
    EXPECT_EQ(countOf(list.output, " solid\n"), 12) << list.output;
    EXPECT_EQ(readTree(extract()), readTree(tree()));
    auto test = orvikExp(tree(), "t ../arc.ox -j3");
    EXPECT_EQ(test.status, 0) << test.output;
    ASSERT_EQ(orvikExp(tree(), "a -r -s -j4 ../parallel.ox").status, 0);
    EXPECT_EQ(readFile(dir / "parallel.ox"), bytes);
}

TEST_F(ExpSolidArchiveTest, SelectedMembersAloneAreWritten) {
    ASSERT_EQ(orvikExp(tree(), "a -r -s ../arc.ox").status, 0);
    fs::path out = extract("src/f3.c bin/two.bin");
    std::vector<std::string> written;
    for (auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), out).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"bin/two.bin", "src/f3.c"}));
    for (const std::string& name : written) EXPECT_EQ(readFile(out / name), readFile(tree() / name)) << name;
}

TEST_F(ExpSolidArchiveTest, DeleteRecodesOnlyTheUnitThatLosesAMember) {
    ASSERT_EQ(orvikExp(tree(), "a -r -s ../arc.ox").status, 0);
    const std::string before = readFile(archive());
    ASSERT_EQ(orvikExp(tree(), "d ../arc.ox bin/one.bin").status, 0);
    const std::string after = readFile(archive());
    EXPECT_EQ(magicOf(after), "O!KS");
    const std::vector<std::string> oldUnits = unitsOf(before), newUnits = unitsOf(after);
    ASSERT_EQ(oldUnits.size(), newUnits.size());
    int unchanged = 0;
    for (const std::string& unit : oldUnits) unchanged += after.find(unit) != std::string::npos ? 1 : 0;
    EXPECT_EQ(unchanged, int(oldUnits.size()) - 1);
    // Removing the file changes its folder's time: the folders' contents are compared.
    fs::remove(tree() / "bin/one.bin");
    fs::path out = extract();
    for (const char* folder : {"bin", "docs", "data", "src"}) EXPECT_EQ(readTree(out / folder), readTree(tree() / folder)) << folder;
}

struct ForeignCase {
    const char* name;
    const char* writer;  // the program that makes the solid archive
    const char* reader;  // the one that must refuse it
};

class ForeignSolidArchive : public ExpSolidArchiveTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignSolidArchive, IsRefusedByEveryCommand) {
    const std::string writer = GetParam().writer;
    auto run = [&](const std::string& program, const std::string& arguments) {
        return program == "orvik" ? orvik(tree(), arguments) : orvikExp(tree(), arguments);
    };
    ASSERT_EQ(run(writer, "a -r -s ../arc.ox docs src").status, 0);
    const std::string bytes = readFile(archive());
    ASSERT_FALSE(unitsOf(bytes).empty());
    for (const char* command : {"l ../arc.ox", "t ../arc.ox", "d ../arc.ox src/f1.c", "a ../arc.ox empty.txt"}) {
        auto result = run(GetParam().reader, command);
        EXPECT_NE(result.status, 0) << command;
        EXPECT_NE(result.output.find("Unsupported codec"), std::string::npos) << command << ": " << result.output;
        EXPECT_EQ(readFile(archive()), bytes) << command;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ForeignSolidArchive,
                         ::testing::Values(ForeignCase{"orvik_reads_exp", "orvik-exp", "orvik"},
                                           ForeignCase{"exp_reads_orvik", "orvik", "orvik-exp"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
