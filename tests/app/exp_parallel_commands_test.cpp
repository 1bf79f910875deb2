// orvik-exp's commands with several workers, with the real PPM* engine: a and m write the
// archive and every output line of -j1, and a file refused in the middle ends as in the
// serial run; x and t give the tree, the lines and the status of -j1, a damaged member
// included.
#include <gtest/gtest.h>
#include <sys/time.h>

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

// Small inputs of the shapes detection tells apart (the engine is slow, and the
// ThreadSanitizer build runs this too), a directory, an empty file and many short files.
void writeMixedTree(const fs::path& root) {
    using namespace testing_support;
    writeTreeInputs(root, {
        {"text.txt", textLike(1, 40000)},     {"binary.bin", binaryLike(2, 20000)},
        {"records.dat", records(3, 400, 72)}, {"dna.fa", dnaLines(4, 12000)},
        {"tone.wav", waveMono16(5, 6000)},    {"salad/words.txt", wordSalad(6, 15000)},
        {"empty.txt", {}},                    {"one.txt", {'x'}},
    });
    writeSmallNotes(root, 12, 100, 61);
    fs::create_directories(root / "empty-dir");
    stampTree(root);
}

class ExpParallelAddTest : public ::testing::Test {
protected:
    fs::path work() const { return dir.path() / "work"; }
    ScratchDir dir;
};

TEST_F(ExpParallelAddTest, ArchiveAndOutputAreThoseOfOneWorker) {
    writeMixedTree(work());
    auto serial = orvikExp(work(), "a -r -v -j1 ../serial");
    ASSERT_EQ(serial.status, 0) << serial.output;
    EXPECT_NE(serial.output.find("Adding empty-dir\n         0 ->          0, 100%, 8.000 bpb\n"), std::string::npos)
        << serial.output;
    const std::string expected = readFile(dir / "serial.kq");
    for (int workers : {2, 8}) {
        const std::string name = "parallel" + std::to_string(workers);
        auto run = orvikExp(work(), "a -r -v -j" + std::to_string(workers) + " ../" + name);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, serial.output) << workers << " workers";
        EXPECT_TRUE(readFile(dir / (name + ".kq")) == expected) << workers << " workers: the archive differs";
    }
}

using ExpParallelExtractTest = ExpParallelAddTest;

// x and t with members decoded by workers: the tree, the lines and the status of -j1.
TEST_F(ExpParallelExtractTest, CommandsGiveTheSerialOutputAndTree) {
    writeMixedTree(work());
    const auto tree = readTree(work());
    ASSERT_EQ(orvikExp(work(), "a -r -j1 ../arc").status, 0);
    std::string extractOutput, testOutput;
    for (const char* workers : {"-j1", "-j2", "-j8"}) {
        const fs::path out = dir / (std::string("out") + workers);
        fs::create_directories(out);
        auto extracted = orvikExp(out, std::string("x ") + workers + " ../arc.kq");
        ASSERT_EQ(extracted.status, 0) << workers << ": " << extracted.output;
        EXPECT_TRUE(readTree(out) == tree) << workers << ": the extracted tree differs";
        auto tested = orvikExp(dir.path(), std::string("t ") + workers + " arc.kq");
        EXPECT_EQ(tested.status, 0) << workers << ": " << tested.output;
        if (extractOutput.empty()) {
            extractOutput = extracted.output;
            testOutput = tested.output;
        }
        EXPECT_EQ(extracted.output, extractOutput) << workers;
        EXPECT_EQ(tested.output, testOutput) << workers;
    }
}

// A member whose coded bytes were changed, among sound ones: the same lines, status and
// tree as the serial run, with no partial file left.
TEST_F(ExpParallelExtractTest, ADamagedMemberInTheMiddleEndsAsInASerialRun) {
    writeMixedTree(work());
    ASSERT_EQ(orvikExp(work(), "a -r -j1 ../arc").status, 0);
    std::string archive = readFile(dir / "arc.kq");
    // Well inside the block that follows text.txt's entry (40,000 bytes of text).
    const size_t named = archive.find("text.txt");
    ASSERT_NE(named, std::string::npos);
    archive[named + 400] = char(archive[named + 400] ^ 0x5A);
    writeFile(dir / "arc.kq", archive);
    std::vector<std::string> outputs;
    std::vector<std::vector<TreeItem>> trees;
    for (const char* workers : {"-j1", "-j2", "-j8"}) {
        const fs::path out = dir / (std::string("out") + workers);
        fs::create_directories(out);
        auto extracted = orvikExp(out, std::string("x ") + workers + " ../arc.kq");
        EXPECT_EQ(extracted.status, 1) << workers << ": " << extracted.output;
        auto tested = orvikExp(dir.path(), std::string("t ") + workers + " arc.kq");
        EXPECT_EQ(tested.status, 1) << workers << ": " << tested.output;
        outputs.push_back(extracted.output + tested.output);
        trees.push_back(readTree(out));
        for (auto& entry : fs::recursive_directory_iterator(out))
            EXPECT_NE(entry.path().extension(), ".tmp") << workers << ": " << entry.path();
    }
    for (size_t k = 1; k < outputs.size(); ++k) {
        EXPECT_EQ(outputs[k], outputs[0]) << k;
        EXPECT_TRUE(trees[k] == trees[0]) << k << ": the extracted tree differs";
    }
}

// A move with workers deletes every stored source, and the archive gives the tree back.
TEST_F(ExpParallelAddTest, AMoveDeletesTheStoredSourcesAndExtractsTheTree) {
    writeMixedTree(work());
    const auto tree = readTree(work());
    auto moved = orvikExp(work(), "m -r -j8 ../moved");
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_TRUE(fs::is_empty(work())) << "sources left after the move";
    fs::create_directories(dir / "out");
    auto extracted = orvikExp(dir / "out", "x ../moved.kq");
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_TRUE(readTree(dir / "out") == tree) << "the extracted tree differs";
}

// A file the add refuses (2 GiB or more, a sparse file) among others: the same lines, the
// same error and the same archive as the serial run (the others stored, the old member of
// that name kept), status 1, no scratch file left.
TEST_F(ExpParallelAddTest, ARefusedFileInTheMiddleEndsAsInASerialRun) {
    writeMixedTree(work());
    writeFile(work() / "middle-huge.bin", "kept from before\n");
    testing_support::keepStoredTimes(work() / "middle-huge.bin", 1600000000);
    ASSERT_EQ(orvikExp(work(), "a -j1 ../old one.txt middle-huge.bin").status, 0);
    const std::string old = readFile(dir / "old.kq");
    fs::resize_file(work() / "middle-huge.bin", uint64_t(3) << 30);
    testing_support::keepStoredTimes(work() / "middle-huge.bin", 1600000000);
    fs::create_directories(dir / "tmp");
    std::vector<std::string> outputs, archives;
    for (const char* workers : {"-j1", "-j2", "-j8"}) {
        testing_support::writeWholeFile(dir / "arc.kq", testing_support::Bytes(old.begin(), old.end()));
        auto run = testing_support::runCommand("cd " + quoted(work()) + " && TMPDIR=" + quoted(dir / "tmp") + " " +
                                               quoted(testing_support::binaryDir() / "orvik-exp") + " a -r -v -y " +
                                               workers + " ../arc </dev/null");
        EXPECT_EQ(run.status, 1) << workers;
        EXPECT_NE(run.output.find("Error: File too large to compress (2 GiB or more): middle-huge.bin"),
                  std::string::npos)
            << run.output;
        outputs.push_back(run.output);
        archives.push_back(readFile(dir / "arc.kq"));
        expectNoTemporaryFile({work(), dir.path(), dir / "tmp"});
    }
    for (size_t k = 1; k < outputs.size(); ++k) {
        EXPECT_EQ(outputs[k], outputs[0]) << k;
        EXPECT_TRUE(archives[k] == archives[0]) << k << ": the archive differs";
    }
    auto listed = orvikExp(dir.path(), "l arc middle-huge.bin");
    EXPECT_NE(listed.output.find("middle-huge.bin"), std::string::npos) << "the old member was not kept";
}

}  // namespace
