// Commands a and m with several workers: the archive and every output line are those of
// the serial run (-j1), questions included; a failed file in the middle and an interrupt
// end as in a serial run, with no temporary file left.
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

// Generated inputs of every shape the coder treats differently, large ones among many
// small ones, an empty file and directories.
void writeMixedTree(const fs::path& root) {
    using namespace testing_support;
    writeTreeInputs(root, {
        {"big-text.txt", textLike(1, 300000)},   {"binary.bin", binaryLike(2, 150000)},
        {"records.dat", records(3, 3000, 72)},  {"dna.fa", dnaLines(4, 60000)},
        {"tone.wav", waveMono16(5, 40000)},     {"salad/words.txt", wordSalad(6, 90000)},
        {"empty.txt", {}},                      {"one.txt", {'x'}},
    });
    writeSmallNotes(root, 24, 200, 97);
    fs::create_directories(root / "empty-dir");
    stampTree(root);
}

// orvik with TMPDIR set, for a check that no scratch file is left there.
testing_support::CommandResult orvikWithTemp(const fs::path& directory, const fs::path& temp,
                                             const std::string& arguments) {
    return testing_support::runCommand("cd " + quoted(directory) + " && TMPDIR=" + quoted(temp) + " " +
                                       quoted(testing_support::binaryDir() / "orvik") + " " + arguments +
                                       " </dev/null");
}

class ParallelAddTest : public ::testing::Test {
protected:
    fs::path work() const { return dir.path() / "work"; }
    ScratchDir dir;
};

TEST_F(ParallelAddTest, ArchiveAndOutputAreThoseOfOneWorker) {
    writeMixedTree(work());
    auto serial = orvik(work(), "a -r -v -j1 ../serial");
    ASSERT_EQ(serial.status, 0) << serial.output;
    const std::string expected = readFile(dir / "serial.kq");
    for (int workers : {2, 3, 8}) {
        const std::string name = "parallel" + std::to_string(workers);
        auto run = orvik(work(), "a -r -v -j" + std::to_string(workers) + " ../" + name);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, serial.output) << workers << " workers";
        EXPECT_TRUE(readFile(dir / (name + ".kq")) == expected) << workers << " workers: the archive differs";
    }
}

// One file whose text group (three streams, over 1 MiB) is coded by stream workers; with
// -m1 the model fills its memory on a worker, and the statistics line still says so (", *").
TEST_F(ParallelAddTest, OneLargeFileGivesTheSameArchiveWithStreamWorkers) {
    struct Case {
        const char* switches;
        size_t length;
    };
    // A megabyte of model memory fills long before the end of 400 KB of text.
    for (const Case c : {Case{"", 1300000}, Case{"-m1", 400000}}) {
        const std::string switches = c.switches;
        SCOPED_TRACE("switches '" + switches + "'");
        fs::create_directories(work());
        testing_support::writeWholeFile(work() / "large.txt", testing_support::textLike(11, c.length));
        testing_support::keepStoredTimes(work() / "large.txt", 1600000000);
        auto serial = orvik(work(), "a -v -j1 " + switches + " ../serial large.txt");
        ASSERT_EQ(serial.status, 0) << serial.output;
        EXPECT_NE(serial.output.find("text file detected"), std::string::npos) << serial.output;
        if (!switches.empty()) {
            EXPECT_NE(serial.output.find(", *\n"), std::string::npos) << serial.output;
        }
        auto parallel = orvik(work(), "a -v -j4 " + switches + " ../parallel large.txt");
        ASSERT_EQ(parallel.status, 0) << parallel.output;
        EXPECT_EQ(parallel.output, serial.output);
        EXPECT_TRUE(readFile(dir / "parallel.kq") == readFile(dir / "serial.kq")) << "the archive differs";
        fs::remove(dir / "serial.kq");
        fs::remove(dir / "parallel.kq");
    }
}

// An update that keeps, replaces and adds members, with the questions answered in turn
// (y, n, then always) or by -y.
TEST_F(ParallelAddTest, UpdatesAskInTurnAndWriteTheSameArchive) {
    writeMixedTree(work());
    ASSERT_EQ(orvik(work(), "a -j1 ../old big-text.txt dna.fa one.txt small/note1*.txt").status, 0);
    for (auto& entry : fs::directory_iterator(work() / "small")) {
        testing_support::writeWholeFile(entry.path(), testing_support::textLike(7, 5000));
        testing_support::keepStoredTimes(entry.path(), 1700000000);
    }
    const std::string old = readFile(dir / "old.kq");
    struct Case {
        const char* switches;
        const char* keys;
    };
    for (const Case& c : {Case{"-r", "ynaaaaaaaaaaaaaaaa"}, Case{"-r", "nnvvvvvvvvvvvvvv"}, Case{"-r -y", ""}}) {
        std::vector<std::string> outputs, archives;
        for (const char* workers : {"-j1", "-j4"}) {
            testing_support::writeWholeFile(dir / "arc.kq", testing_support::Bytes(old.begin(), old.end()));
            auto run = orvik(work(), std::string("a ") + c.switches + " " + workers + " ../arc", c.keys);
            EXPECT_EQ(run.status, 0) << run.output;
            outputs.push_back(run.output);
            archives.push_back(readFile(dir / "arc.kq"));
        }
        EXPECT_EQ(outputs[1], outputs[0]) << c.switches << " keys " << c.keys;
        EXPECT_TRUE(archives[1] == archives[0]) << c.switches << " keys " << c.keys << ": the archive differs";
    }
}

// A file the add refuses (2 GiB or more, a sparse file) among others: the same lines, the
// same error and the same archive as the serial run (the others stored, the old member of
// that name kept), status 1, no scratch file left.
TEST_F(ParallelAddTest, AFailedFileInTheMiddleEndsAsInASerialRun) {
    writeMixedTree(work());
    writeFile(work() / "middle-huge.bin", "kept from before\n");
    testing_support::keepStoredTimes(work() / "middle-huge.bin", 1600000000);
    ASSERT_EQ(orvik(work(), "a -j1 ../old one.txt middle-huge.bin").status, 0);
    const std::string old = readFile(dir / "old.kq");
    fs::resize_file(work() / "middle-huge.bin", uint64_t(3) << 30);
    testing_support::keepStoredTimes(work() / "middle-huge.bin", 1600000000);
    fs::create_directories(dir / "tmp");
    std::vector<std::string> outputs, archives;
    for (const char* workers : {"-j1", "-j2", "-j8"}) {
        testing_support::writeWholeFile(dir / "arc.kq", testing_support::Bytes(old.begin(), old.end()));
        auto run = orvikWithTemp(work(), dir / "tmp", std::string("a -r -v -y ") + workers + " ../arc");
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
    auto listed = orvik(dir.path(), "l arc middle-huge.bin");
    EXPECT_NE(listed.output.find("middle-huge.bin"), std::string::npos) << "the old member was not kept";
}

// Each stopping signal during a parallel add of real files: every worker stops, no
// scratch file or temporary archive is left, the old archive is as it was.
TEST_F(ParallelAddTest, AnInterruptStopsEveryWorkerAndLeavesNoTemporaryFile) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    writeFile(work() / "small.txt", "small\n");
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    const std::string before = readFile(dir / "arc.kq");
    for (const char* name : {"image-rgb.ppm", "english-kjv-pentateuch.txt", "pe32-nsisdl.dll", "dna-lambda.fa"})
        fs::create_symlink(testing_support::corpusFile(name), work() / name);
    fs::create_directories(dir / "tmp");
    struct Case {
        const char* signal;
        int status;
    };
    for (const Case& c : {Case{"TERM", 143}, Case{"HUP", 129}}) {
        // Stopped once the new archive exists and the workers are coding (a background job
        // of a non-interactive shell ignores SIGINT).
        std::string script = "cd " + quoted(work()) + " && (TMPDIR=" + quoted(dir / "tmp") + " " +
                             quoted(testing_support::binaryDir() / "orvik") +
                             " a -j4 ../arc </dev/null >/dev/null & pid=$!; "
                             "for i in $(seq 200); do ls kq*.tmp >/dev/null 2>&1 && break; sleep 0.01; done; "
                             "sleep 0.3; kill -" + std::string(c.signal) + " $pid; wait $pid; echo status=$?)";
        auto result = testing_support::runCommand(script);
        EXPECT_NE(result.output.find("status=" + std::to_string(c.status)), std::string::npos)
            << c.signal << ": " << result.output;
        EXPECT_TRUE(readFile(dir / "arc.kq") == before) << c.signal << ": the archive changed";
        expectNoTemporaryFile({work(), dir / "tmp"});
    }
}

}  // namespace
