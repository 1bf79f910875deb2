// Commands x, e and t with several workers: the output lines, the status and the extracted
// tree are those of the serial run (-j1), questions, damaged members and damaged archives
// included; an interrupt leaves no partial or scratch file.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/parallel_extract.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/program_kind.h"
#include "archive_session.h"
#include "support/generated_inputs.h"
#include "support/mixed_tree.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

const std::vector<std::string> workerSwitches = {"-j1", "-j2", "-j8"};

// Members of every shape the decoder treats differently, many small ones among large
// ones, an empty file, an empty directory and one leaf name in two directories.
void writeMixedTree(const fs::path& root) {
    using namespace testing_support;
    writeTreeInputs(root, {
        {"big-text.txt", textLike(1, 60000)}, {"binary.bin", binaryLike(2, 20000)},
        {"records.dat", records(3, 400, 72)}, {"dna.fa", dnaLines(4, 15000)},
        {"tone.wav", waveMono16(5, 8000)},    {"salad/words.txt", wordSalad(6, 15000)},
        {"a/same.txt", textLike(7, 3000)},     {"b/same.txt", textLike(8, 2500)},
        {"empty.txt", {}},                     {"one.txt", {'x'}},
    });
    writeSmallNotes(root, 26, 100, 37);
    fs::create_directories(root / "empty-dir");
    fs::permissions(root / "one.txt", fs::perms(0600));
    long stamp = 1600000000;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        timeval times[2] = {{stamp, 0}, {stamp, 0}};
        ::utimes(entry.path().c_str(), times);
        stamp += 3600;
    }
}

testing_support::CommandResult orvikWithTemp(const fs::path& directory, const fs::path& temp,
                                             const std::string& arguments, const std::string& keys = "") {
    const fs::path keyFile = temp.parent_path() / "keys";
    testing_support::writeWholeFile(keyFile, keys);
    return testing_support::runCommand("cd " + quoted(directory) + " && TMPDIR=" + quoted(temp) + " " +
                                       quoted(testing_support::binaryDir() / "orvik") + " " + arguments + " <" +
                                       quoted(keyFile));
}

// No partial file (kq<hex>.tmp) anywhere below the folders.
void expectNoTemporaryFile(const std::vector<fs::path>& folders, const std::string& what) {
    for (const fs::path& folder : folders) {
        if (!fs::exists(folder)) continue;
        for (auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_NE(entry.path().extension(), ".tmp") << what << ": " << entry.path();
    }
}

// One command at every worker count: each run must give the serial run's output, status
// and tree. prepare readies the target folder before each run.
struct Outcome {
    testing_support::CommandResult result;
    std::vector<TreeItem> tree;
};

class ParallelExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeMixedTree(dir / "src");
        // A small model: every worker starts one.
        auto made = orvik(dir / "src", "a -r -m8 -j1 ../arc");
        ASSERT_EQ(made.status, 0) << made.output;
        fs::create_directories(temp());
    }
    fs::path temp() const { return dir / "tmp"; }
    fs::path out() const { return dir / "out"; }

    template <typename Prepare>
    std::vector<Outcome> runAtEveryCount(const std::string& command, const std::string& keys, Prepare prepare,
                                         const std::vector<std::string>& counts = workerSwitches) {
        std::vector<Outcome> outcomes;
        for (const std::string& workers : counts) {
            fs::remove_all(out());
            fs::create_directories(out());
            prepare(out());
            // What is planted has the same times in every run.
            for (auto& entry : fs::recursive_directory_iterator(out())) {
                timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
                ::utimes(entry.path().c_str(), times);
            }
            Outcome outcome;
            outcome.result = orvikWithTemp(out(), temp(), command + " " + workers + " ../arc", keys);
            outcome.tree = readTree(out());
            expectNoTemporaryFile({out(), temp()}, command + " " + workers);
            outcomes.push_back(outcome);
        }
        return outcomes;
    }

    static void expectAllAlike(const std::vector<Outcome>& outcomes, const std::string& what) {
        for (size_t k = 1; k < outcomes.size(); ++k) {
            EXPECT_EQ(outcomes[k].result.status, outcomes[0].result.status) << what << " " << workerSwitches[k];
            EXPECT_EQ(outcomes[k].result.output, outcomes[0].result.output) << what << " " << workerSwitches[k];
            EXPECT_TRUE(outcomes[k].tree == outcomes[0].tree) << what << " " << workerSwitches[k] << ": the tree differs";
        }
    }

    ScratchDir dir;
};

TEST_F(ParallelExtractTest, CommandsGiveTheSerialOutputAndTree) {
    struct Case {
        const char* command;
        int status;
    };
    for (const char* command : {"x -v", "t"}) {
        auto outcomes = runAtEveryCount(command, "", [](const fs::path&) {});
        EXPECT_EQ(outcomes[0].result.status, 0) << command << ": " << outcomes[0].result.output;
        expectAllAlike(outcomes, command);
        if (command[0] == 'x') {
            EXPECT_TRUE(outcomes.back().tree == readTree(dir / "src")) << "the tree extracted with -j8 is not the source tree";
        }
    }
}

// Existing targets: questions answered in turn (yes, no, always; no then never), by -y,
// and e meeting its own earlier member of the same leaf name.
TEST_F(ParallelExtractTest, QuestionsComeInTurnAndDecideAsInASerialRun) {
    auto plant = [](const fs::path& root) {
        writeFile(root / "binary.bin", "old binary\n");
        writeFile(root / "small/note3.txt", "old note 3\n");
        writeFile(root / "small/note17.txt", "old note 17\n");
        writeFile(root / "small/note25.txt", "old note 25\n");
        writeFile(root / "same.txt", "old same\n");
    };
    struct Case {
        const char* command;
        const char* keys;
    };
    for (const Case& c : {Case{"x", "yna"}, Case{"x", "nv"}, Case{"x -y", ""}, Case{"e", "ynnnnnnnnnnnnnnnnnn"},
                          Case{"e", "v"}}) {
        auto outcomes = runAtEveryCount(c.command, c.keys, plant);
        EXPECT_EQ(outcomes[0].result.status, 0) << c.command << " " << c.keys << ": " << outcomes[0].result.output;
        if (*c.keys != '\0') {
            EXPECT_NE(outcomes[0].result.output.find("Overwrite?"), std::string::npos) << c.command << " " << c.keys;
        }
        expectAllAlike(outcomes, std::string(c.command) + " keys " + c.keys);
    }
}

// One damaged member in the middle of the archive: the same lines, the same error and
// status, its target absent (an existing file of its name untouched), everything else
// extracted, no partial file left.
TEST_F(ParallelExtractTest, ADamagedMemberInTheMiddleEndsAsInASerialRun) {
    struct Damage {
        const char* member;
        int offset;  // from the middle of its block
    };
    for (const Damage& damage : {Damage{"small\\note12.txt", 0}, Damage{"dna.fa", 5}}) {
        fs::copy_file(dir / "arc.kq", dir / "good.kq", fs::copy_options::overwrite_existing);
        {
            ArchiveFile archive;
            archive.openArchive((dir / "arc.kq").string(), false);
            for (int i = 0; i < archive.entryCount(); ++i) {
                const ArchiveEntry& entry = archive.entry(i);
                if (std::string(entry.name) != damage.member) continue;
                const int64_t at = int64_t(entry.dataPos + 6 + entry.packedSize / 2) + damage.offset;
                archive.closeArchive();
                std::string bytes = readFile(dir / "arc.kq");
                bytes[size_t(at)] = char(bytes[size_t(at)] ^ 0x5A);
                writeFile(dir / "arc.kq", bytes);
                break;
            }
        }
        ASSERT_NE(readFile(dir / "arc.kq"), readFile(dir / "good.kq")) << damage.member;
        for (const char* command : {"x -y", "t"}) {
            auto outcomes = runAtEveryCount(command, "", [](const fs::path& root) {
                writeFile(root / "dna.fa", "kept\n");
            });
            const std::string what = std::string(command) + " " + damage.member;
            EXPECT_EQ(outcomes[0].result.status, 1) << what << ": " << outcomes[0].result.output;
            EXPECT_NE(outcomes[0].result.output.find("Error: "), std::string::npos) << what;
            expectAllAlike(outcomes, what);
            if (std::string(damage.member) == "dna.fa" && command[0] == 'x') {
                // The damaged member never replaces the file in its place.
                auto kept = std::find_if(outcomes.back().tree.begin(), outcomes.back().tree.end(),
                                         [](const TreeItem& item) { return item.path == "dna.fa"; });
                ASSERT_NE(kept, outcomes.back().tree.end()) << what;
                EXPECT_EQ(kept->content, "kept\n") << what;
            }
        }
        fs::copy_file(dir / "good.kq", dir / "arc.kq", fs::copy_options::overwrite_existing);
    }
}

// The damaged fixtures made from one archive of two file members (each one fault), which
// two workers decode.
TEST_F(ParallelExtractTest, DamagedFixturesEndAsInASerialRun) {
    for (auto& file : fs::directory_iterator(testing_support::fixtureFile(""))) {
        const std::string name = file.path().filename().string();
        if (file.path().extension() != ".kq" || !(name.starts_with("bad-") || name == "good-three-members.kq"))
            continue;
        fs::copy_file(file.path(), dir / "arc.kq", fs::copy_options::overwrite_existing);
        for (const char* command : {"x", "t"}) {
            auto outcomes = runAtEveryCount(command, "", [](const fs::path&) {}, {"-j1", "-j2"});
            expectAllAlike(outcomes, std::string(command) + " " + file.path().filename().string());
        }
    }
}

// Each stopping signal during a parallel extract and test of real files: every worker
// stops, no partial or scratch file is left.
TEST_F(ParallelExtractTest, AnInterruptStopsEveryWorkerAndLeavesNoTemporaryFile) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    fs::create_directories(dir / "real");
    for (const char* name : {"english-kjv-pentateuch.txt", "pe32-nsisdl.dll", "dna-lambda.fa", "russian-cp1251.txt"})
        fs::copy_file(testing_support::corpusFile(name), dir / "real" / name);
    ASSERT_EQ(orvik(dir / "real", "a -m16 -j8 ../real").status, 0);
    struct Case {
        const char* command;
        const char* signal;
        int status;
    };
    for (const Case& c : {Case{"x", "TERM", 143}, Case{"x", "HUP", 129}, Case{"t", "TERM", 143}}) {
        fs::remove_all(out());
        fs::create_directories(out());
        // Stopped once the workers are decoding: a partial or a scratch file has appeared.
        std::string script = "cd " + quoted(out()) + " && export TMPDIR=" + quoted(temp()) + " && (" +
                             quoted(testing_support::binaryDir() / "orvik") + " " + c.command +
                             " -j4 ../real </dev/null >/dev/null & pid=$!; "
                             "for i in $(seq 200); do [ -n \"$(ls kq*.tmp \"$TMPDIR\"/kq*.tmp 2>/dev/null)\" ] && break; sleep 0.01; done; "
                             "sleep 0.2; kill -" + std::string(c.signal) + " $pid; wait $pid; echo status=$?)";
        auto result = testing_support::runCommand(script);
        EXPECT_NE(result.output.find("status=" + std::to_string(c.status)), std::string::npos)
            << c.command << " " << c.signal << ": " << result.output;
        expectNoTemporaryFile({out(), temp()}, std::string(c.command) + " " + c.signal);
    }
}

// The worker count of a command: at most one per member with bytes to decode, and the
// model memory the blocks store as the bound of the default.
TEST(ParallelExtractWorkersTest, CountFollowsTheMembersAndTheirStoredMemory) {
    programKind = ProgramKind::Orvik;
    resetSettings(settings);
    struct Case {
        const char* fixture;
        uint16_t largestMb;  // -m16 for the sound archive; 0x7F.. is past the largest model
    };
    for (const Case& c : {Case{"good-three-members.kq", 16}, Case{"bad-flip-block-header.kq", 1024}}) {
        ArchiveFile archive;
        archive.openArchive(testing_support::fixtureFile(c.fixture).string(), false, DamagePolicy::Report);
        std::vector<int> all;
        for (int i = 0; i < archive.entryCount(); ++i) all.push_back(i);
        EXPECT_EQ(largestStoredMemoryMb(archive, all), c.largestMb) << c.fixture;
        settings.workers = 8;
        EXPECT_EQ(extractWorkerCount(archive, all), 2) << c.fixture << ": two file members";
        EXPECT_EQ(extractWorkerCount(archive, {all.back()}), 1) << c.fixture << ": one member";
        settings.workers = 0;
        const int fitting = extractWorkerCount(archive, all);
        EXPECT_TRUE(fitting >= 1 && fitting <= 2) << c.fixture << ": " << fitting;
        archive.closeArchive();
    }
    resetSettings(settings);
}

}  // namespace
