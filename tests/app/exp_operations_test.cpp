// orvik-exp's add, move and extract run in this process with a stand-in engine: round trips
// under each switch set, the block header's window and depth at extraction, the statistics
// line of a directory, and archives of the other program refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_dispatch.h"
#include "app/exp_operations.h"
#include "app/exp_thread_coder.h"
#include "app/settings.h"
#include "app/program_entry.h"
#include "base/program_kind.h"
#include "support/stand_in_ppm_engine.h"
#include "support/test_support.h"
#include "archive_session.h"

namespace {

namespace fs = std::filesystem;
using archive_session::readTree;
using archive_session::TreeItem;
using archive_session::writeFile;
using testing_support::ScratchDir;

struct RunResult {
    int status;
    // Standard output first, then standard error, so the order in which the two were written is
    // lost.
    std::string output;
};

// Stand-in coders, one per thread; `last` is the one made last (with one worker, the
// main thread's).
struct StandInCoders {
    // Not owned: the unique_ptr handed out by the factory owns the coder. Tests read it after the
    // run, and a later run points it at a new coder.
    StandInStreamCoder* last = nullptr;
};

// Runs orvik-exp's entry in directory with the words of arguments.
RunResult runExp(const fs::path& directory, const std::vector<std::string>& arguments, StandInCoders& coders) {
    testing_support::CurrentDirectoryScope scope(directory);
    programKind = ProgramKind::OrvikExp;
    // The factory keeps a reference to coders and stays installed after this function returns, so
    // each run sets its own before the program starts.
    setExpStreamCoderFactory([&coders] {
        auto made = std::make_unique<StandInStreamCoder>();
        // The plain pointer has to be taken before the move below empties made.
        coders.last = made.get();
        return std::unique_ptr<ExpStreamCoder>(std::move(made));
    });
    // Exclusions only grow within a process; every run here starts without any.
    for (int i = 0; i < settings.exclusions.count; ++i) delete[] settings.exclusions.at(i);
    settings.exclusions.count = 0;
    std::vector<std::string> words{"orvik-exp"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers into words are collected once the vector is complete, because growing it could move
    // the strings. The null added at the end follows the usual argv convention and is not counted
    // in the size passed on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The same entry point serves both programs; these three operations make it behave as
    // orvik-exp, together with programKind above.
    EngineOperations engine;
    engine.addFiles = &addFilesExp;
    engine.extractFiles = &extractFilesExp;
    engine.testFiles = &testFilesExp;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runProgram(int(words.size()), argv.data(), engine);
    // Both captures have to be ended before the next run, since GoogleTest allows only one at a
    // time for each stream.
    RunResult result{status, testing::internal::GetCapturedStdout()};
    result.output += testing::internal::GetCapturedStderr();
    // programKind is global to the process, so it is put back for tests that expect orvik.
    programKind = ProgramKind::Orvik;
    return result;
}

// A small tree of every kind the detection tells apart, with corpus files when present.
void makeTree(const fs::path& root) {
    std::string text;
    // Lower-case, capitalised and upper-case words with CR LF line ends give the text handling
    // something to transform, and each must come back exactly.
    for (int i = 0; i < 300; ++i) text += "The quick brown Fox jumps over THE lazy dog, line " + std::to_string(i) + ".\r\n";
    writeFile(root / "docs" / "story.txt", text);
    writeFile(root / "docs" / "empty.txt", "");
    writeFile(root / "run.sh", "#!/bin/sh\necho hello\n", fs::perms(0755));
    fs::create_directories(root / "nothing-here");
    std::string records;
    // Each record is five bytes long, 20000 bytes in all, with two constant columns and three that
    // change at different rates. The braces build the string from single characters, so the zero
    // byte is kept.
    for (int i = 0; i < 4000; ++i) records += std::string{char(i), char(i >> 3), 0, 'r', char(i * 7)};
    writeFile(root / "records.bin", records);
    // Without the corpus the round trips still run, on the generated files alone.
    if (!testing_support::haveCorpus()) return;
    for (const char* name : {"russian-cp866.txt", "pe32-stub.exe", "elf32-grub-normal.mod", "audio-stereo8.wav",
                             "dna-lambda.fa", "grub-kernel.img"})
        fs::copy_file(testing_support::corpusFile(name), root / "corpus" / name,
                      (fs::create_directories(root / "corpus"), fs::copy_options::none));
}

struct SwitchCase {
    const char* name;
    std::vector<std::string> switches;
};

// Makes a failing case show its name and switches instead of raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name << ":";
    for (const std::string& s : c.switches) *os << " " << s;
}

class ExpRoundTripTest : public testing::TestWithParam<SwitchCase> {};

// The switches are given only when adding. Extraction gets none, so whatever it needs to undo them
// has to come from the archive.
TEST_P(ExpRoundTripTest, ExtractsWithoutSwitchesWhatWasAdded) {
    ScratchDir scratch;
    const fs::path tree = scratch / "tree";
    makeTree(tree);
    // The snapshot is taken before adding, so a change made to the source files by the add would
    // show up as a difference too.
    const std::vector<TreeItem> before = readTree(tree);
    StandInCoders coder;

    std::vector<std::string> add{"a", "-r"};
    add.insert(add.end(), GetParam().switches.begin(), GetParam().switches.end());
    // The archive is placed outside the tree, so that it cannot be picked up as a member. No names
    // follow it, which leaves the default mask to select everything.
    add.push_back("../c.kq");
    const RunResult added = runExp(tree, add, coder);
    ASSERT_EQ(added.status, 0) << added.output;

    fs::create_directories(scratch / "x");
    // The closing slash makes "out/" the extraction path rather than a mask.
    const RunResult extracted = runExp(scratch / "x", {"x", "../c.kq", "out/"}, coder);
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(readTree(scratch / "x" / "out"), before);
}

INSTANTIATE_TEST_SUITE_P(
    SwitchSets, ExpRoundTripTest,
    testing::Values(SwitchCase{"Detection", {}}, SwitchCase{"TextEverywhere", {"-tt+"}},
                    SwitchCase{"NoTextTricks", {"-tt-"}}, SwitchCase{"ExeEverywhere", {"-te+"}},
                    SwitchCase{"NoExeTricks", {"-te-"}}, SwitchCase{"NoAudioCodec", {"-ta-"}},
                    SwitchCase{"NoPeSegmentation", {"-ts"}}, SwitchCase{"NoEolnCoder", {"-tl"}},
                    SwitchCase{"InterleaveThree", {"-i3"}}, SwitchCase{"Window20", {"-w20"}},
                    SwitchCase{"Depth0", {"-d0"}}, SwitchCase{"TextPreset5", {"-p45"}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Adding uses window 20, depth 5 and p45; extraction is then given 24, 30 and p40 on purpose. The
// engine must be started with the first set again, or the decoder's model would not match the
// encoder's and the text would be lost.
TEST(ExpBlockHeaderTest, WindowDepthAndPresetsComeFromTheArchiveAtExtraction) {
    ScratchDir scratch;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Some words of the story, and then some more words of it.\n";
    writeFile(scratch / "in" / "a.txt", text);
    StandInCoders coder;
    ASSERT_EQ(runExp(scratch / "in", {"a", "-w20", "-d5", "-p45", "../c.kq"}, coder).status, 0);
    ASSERT_NE(coder.last, nullptr);
    ASSERT_FALSE(coder.last->engine.starts.empty());
    // Copied, because the next run makes new coders and moves coder.last to one of them.
    const std::vector<StandInStart> written = coder.last->engine.starts;
    for (const StandInStart& start : written) {
        EXPECT_EQ(start.windowLog, 20);
        EXPECT_EQ(start.scanDepth, 5);
    }
    EXPECT_EQ(written[0].tag, 5) << "text streams take the preset p45 names";

    fs::create_directories(scratch / "x");
    ASSERT_EQ(runExp(scratch / "x", {"x", "-w24", "-d30", "-p40", "../c.kq"}, coder).status, 0);
    // Compares the whole sequence of starts, so their number, order and tags have to agree as well
    // as window and depth.
    EXPECT_EQ(coder.last->engine.starts, written);
    EXPECT_EQ(archive_session::readFile(scratch / "x" / "a.txt"), text);
}

// A directory has no data, yet its line shows 100% and 8.000 bpb, so the zero size must not lead
// to a division. For a.txt only the original size of 1000 is checked, as the packed size depends
// on the coder.
TEST(ExpStatisticsTest, EveryAddedNameGetsALineDirectoriesToo) {
    ScratchDir scratch;
    fs::create_directories(scratch / "in" / "folder");
    writeFile(scratch / "in" / "folder" / "a.txt", std::string(1000, 'a'));
    StandInCoders coder;
    const RunResult result = runExp(scratch / "in", {"a", "-r", "-v", "../c.kq"}, coder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Adding folder\n         0 ->          0, 100%, 8.000 bpb\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("      1000 -> "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(", *"), std::string::npos) << "orvik-exp's line has no suffix";
    EXPECT_NE(result.output.find("PPM* compressor memory pool: 313Mb\n"), std::string::npos) << result.output;
}

// Reading, updating and deleting must each stop at the foreign archive. Besides its unchanged
// bytes, the directory must hold just the two files put there, which rules out an out directory or
// a leftover temporary file.
TEST(ExpForeignArchiveTest, AnOrvikArchiveIsRefusedAndNothingIsWritten) {
    ScratchDir scratch;
    const fs::path archive = scratch / "in" / "old.kq";
    fs::create_directories(scratch / "in");
    fs::copy_file(testing_support::fixtureFile("good-all-kinds.kq"), archive);
    const auto original = testing_support::readWholeFile(archive);
    writeFile(scratch / "in" / "new.txt", "new");
    StandInCoders coder;

    for (const std::vector<std::string>& command : {std::vector<std::string>{"x", "old.kq", "out/"},
                                                    std::vector<std::string>{"a", "old.kq", "new.txt"},
                                                    std::vector<std::string>{"d", "old.kq", "*"}}) {
        const RunResult result = runExp(scratch / "in", command, coder);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_NE(result.output.find("Error: Unsupported codec"), std::string::npos) << result.output;
    }
    EXPECT_EQ(testing_support::readWholeFile(archive), original);
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(scratch / "in")) left.push_back(item.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"new.txt", "old.kq"}));
}

// The reverse direction runs the orvik program itself rather than runExp; the refusal must come
// before the extraction directory is created.
TEST(ExpForeignArchiveTest, AnOrvikExpArchiveIsRefusedByOrvik) {
    ScratchDir scratch;
    fs::create_directories(scratch / "in");
    fs::copy_file(testing_support::fixtureFile("good-exp-two-members.kq"), scratch / "in" / "exp.kq");
    const auto result = archive_session::orvik(scratch / "in", "x exp.kq out/");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Error: Unsupported codec"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(scratch / "in" / "out"));
}

// A list file that cannot be opened ends the command before anything changes; going on
// without it once deleted every member.
TEST(ExpMissingListTest, AMissingListFileIsAnErrorAndChangesNothing) {
    // The archive is made from a.txt and b.txt, and c.txt is written only afterwards. An add or
    // move that went ahead would therefore change the archive, and a move would also remove c.txt
    // from disk.
    ScratchDir scratch;
    writeFile(scratch / "in" / "a.txt", "alpha");
    writeFile(scratch / "in" / "b.txt", "beta");
    StandInCoders coder;
    ASSERT_EQ(runExp(scratch / "in", {"a", "arc.kq"}, coder).status, 0);
    const auto archived = testing_support::readWholeFile(scratch / "in" / "arc.kq");
    writeFile(scratch / "in" / "c.txt", "gamma");

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"d", "arc.kq", "*", "-x@missing.lst"},
          std::vector<std::string>{"a", "arc.kq", "@missing.lst"},
          std::vector<std::string>{"m", "arc.kq", "-x@missing.lst"}}) {
        const RunResult result = runExp(scratch / "in", command, coder);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_NE(result.output.find("Error: Cannot open file"), std::string::npos) << result.output;
        EXPECT_EQ(testing_support::readWholeFile(scratch / "in" / "arc.kq"), archived) << command[0];
        EXPECT_TRUE(fs::exists(scratch / "in" / "c.txt"));
    }

    // orvik needs an archive of its own kind here: arc.kq was written by orvik-exp and would be
    // refused as an unsupported codec before the missing list could matter.
    fs::copy_file(testing_support::fixtureFile("good-all-kinds.kq"), scratch / "in" / "orvik.kq");
    const auto original = testing_support::readWholeFile(scratch / "in" / "orvik.kq");
    const auto result = archive_session::orvik(scratch / "in", "d orvik.kq * -x@missing.lst");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Error: Cannot open file"), std::string::npos) << result.output;
    EXPECT_EQ(testing_support::readWholeFile(scratch / "in" / "orvik.kq"), original);
}

}  // namespace
