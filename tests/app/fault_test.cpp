// Faults in the middle of a command: a write past the file-size limit, and interrupt
// signals at many points of a, m, d and x. Afterwards the archive is either byte for byte
// the old one or the complete new one, no temporary file is left, and no source of a move
// is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Hexadecimal digits at random: four bits a byte, which the coder keeps and codes fast.
std::string noise(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text) c = "0123456789abcdef"[random() % 16];
    return text;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp());
        writeFile(src() / "small.txt", "a small member\n");
        writeFile(src() / "notes" / "more.txt", "more text, a little longer than the first one\n");
    }
    fs::path src() const { return dir / "src"; }
    fs::path tmp() const { return dir / "tmp"; }
    // Runs orvik in where with a shell prefix (limits, environment) before it.
    testing_support::CommandResult run(const fs::path& where, const std::string& prefix, const std::string& arguments) {
        return testing_support::runCommand("cd " + quoted(where) + " && " + prefix + " TMPDIR=" + quoted(tmp()) +
                                           " " + quoted(testing_support::binaryDir() / "orvik") + " " + arguments +
                                           " < /dev/null 2>&1");
    }
    // Temporary files anywhere in the scratch tree.
    std::string leftovers() const {
        std::string found;
        for (auto& item : fs::recursive_directory_iterator(dir.path()))
            if (item.path().filename().string().rfind("kq", 0) == 0 && item.path().extension() == ".tmp")
                found += item.path().string() + "\n";
        return found;
    }
    ScratchDir dir;
};

TEST_F(FaultTest, WritePastTheFileSizeLimitFailsCleanly) {
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    const std::string before = readFile(dir / "arc.kq");
    writeFile(src() / "big.bin", noise(600000, 1));

    // The limit (128 KiB for dash, 256 KiB for bash) lets scratch pages and small members
    // be written; the new archive (or a scratch file) cannot grow past it: a write error, not
    // a death by SIGXFSZ, and nothing is left behind.
    auto result = run(src(), "ulimit -f 256 &&", "a -r ../arc");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot write data to file"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dir / "arc.kq"), before);
    EXPECT_EQ(leftovers(), "");

    // Moving under the limit loses no source.
    result = run(src(), "ulimit -f 256 &&", "m -r ../arc");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(fs::exists(src() / "big.bin"));
    EXPECT_TRUE(fs::exists(src() / "small.txt"));
    EXPECT_EQ(readFile(dir / "arc.kq"), before);

    // Extraction of a member larger than the limit leaves no partial file; the others come.
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    fs::create_directories(dir / "out");
    result = run(dir.path(), "ulimit -f 256 &&", "x arc out/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_FALSE(fs::exists(dir / "out" / "big.bin"));
    EXPECT_EQ(readFile(dir / "out" / "small.txt"), "a small member\n");
    EXPECT_EQ(leftovers(), "");
}

// Files below root (relative name -> bytes); folders are left out.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = readFile(item.path());
    return files;
}

// A text of its own for each file, a few hundred KiB in all, so that every command runs
// long enough for the signals to land all over it.
std::map<std::string, std::string> workload() {
    std::map<std::string, std::string> files;
    std::mt19937 random(77);
    for (int f = 0; f < 6; ++f) {
        std::string text;
        while (text.size() < 60000)
            text += "record " + std::to_string(random() % 100000) + " of file " + std::to_string(f) + ", " +
                    std::to_string(random()) + "\n";
        files[(f % 2 ? "sub/" : "") + std::string("file") + std::to_string(f) + ".txt"] = text;
    }
    return files;
}

class InterruptTest : public FaultTest {
protected:
    // Runs orvik with arguments in where and sends signalName after delay seconds (none
    // when the command ended first); returns the exit status.
    int interrupted(const fs::path& where, const std::string& arguments, const char* signalName, double delay) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", delay);
        std::string line = "cd " + quoted(where) + " && { TMPDIR=" + quoted(tmp()) + " " +
                           quoted(testing_support::binaryDir() / "orvik") + " " + arguments +
                           " < /dev/null > /dev/null 2>&1 & pid=$!; sleep " + seconds + "; kill -" + signalName +
                           " $pid 2>/dev/null; wait $pid; }";
        return testing_support::runCommand(line).status;
    }
    // How long an uninterrupted run takes.
    double timed(const fs::path& where, const std::string& arguments) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(where, "", arguments).status, 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // What the archive holds, extracted into a fresh folder; false when it does not extract.
    bool contents(const fs::path& archive, std::map<std::string, std::string>& files) {
        fs::path out = dir / "check";
        fs::remove_all(out);
        fs::create_directories(out);
        bool ok = run(dir.path(), "", "x " + quoted(archive) + " check/").status == 0;
        files = filesBelow(out);
        fs::remove_all(out);
        return ok;
    }
    void plantTree(const std::map<std::string, std::string>& files) {
        fs::remove_all(src());
        for (const auto& [name, text] : files) writeFile(src() / name, text);
    }
    // Seeded points over the command's run, a few of them past its end.
    std::vector<double> delays(double duration, int count) {
        std::mt19937 random(20041221u + unsigned(count));
        std::vector<double> points;
        for (int k = 0; k < count; ++k) points.push_back(duration * (0.02 + 1.1 * double(random() % 1000) / 1000.0));
        return points;
    }
    const char* signalOf(int k) { return k % 3 == 0 ? "INT" : k % 3 == 1 ? "TERM" : "HUP"; }
};

TEST_F(InterruptTest, AddAndMoveLeaveTheOldArchiveOrTheWholeNewOneAndLoseNoSource) {
    const auto older = workload();
    plantTree({{"file0.txt", "the old version\n"}});
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    const std::string oldArchive = readFile(dir / "arc.kq");
    std::map<std::string, std::string> oldFiles;
    ASSERT_TRUE(contents(dir / "arc.kq", oldFiles));
    plantTree(older);
    double duration = timed(src(), "a -r -y ../probe.kq");
    fs::remove(dir / "probe.kq");

    int k = 0;
    for (const char* command : {"a -r -y ../arc", "m -r -y ../arc"}) {
        bool move = command[0] == 'm';
        for (double delay : delays(duration, 8)) {
            SCOPED_TRACE(std::string(command) + " " + signalOf(k) + " after " + std::to_string(delay) + " s");
            plantTree(older);
            testing_support::writeWholeFile(dir / "arc.kq", std::vector<unsigned char>(oldArchive.begin(), oldArchive.end()));
            interrupted(src(), command, signalOf(k++), delay);
            EXPECT_EQ(leftovers(), "");
            std::map<std::string, std::string> stored;
            bool unchanged = readFile(dir / "arc.kq") == oldArchive;
            if (!unchanged) {
                ASSERT_TRUE(contents(dir / "arc.kq", stored));
                EXPECT_EQ(stored, older);
            }
            // Every source is still on disk as it was, or in the new archive.
            auto left = filesBelow(src());
            for (const auto& [name, text] : older) {
                bool onDisk = left.count(name) && left[name] == text;
                bool archived = !unchanged && stored.count(name) && stored[name] == text;
                EXPECT_TRUE(onDisk || archived) << name;
                if (!move) {
                    EXPECT_TRUE(onDisk) << name;
                }
            }
        }
    }
}

TEST_F(InterruptTest, DeleteAndExtractLeaveNothingHalfDone) {
    const auto files = workload();
    plantTree(files);
    ASSERT_EQ(run(src(), "", "a -r ../arc").status, 0);
    const std::string whole = readFile(dir / "arc.kq");
    auto remaining = files;
    remaining.erase("file0.txt");
    double deleteTime = timed(dir.path(), "d arc.kq file0.txt");
    double extractTime = timed(dir.path(), "x arc.kq probe/");
    fs::remove_all(dir / "probe");

    int k = 0;
    for (double delay : delays(deleteTime, 8)) {
        SCOPED_TRACE(std::string("d ") + signalOf(k) + " after " + std::to_string(delay) + " s");
        testing_support::writeWholeFile(dir / "arc.kq", std::vector<unsigned char>(whole.begin(), whole.end()));
        interrupted(dir.path(), "d arc.kq file0.txt", signalOf(k++), delay);
        EXPECT_EQ(leftovers(), "");
        if (readFile(dir / "arc.kq") != whole) {
            std::map<std::string, std::string> stored;
            ASSERT_TRUE(contents(dir / "arc.kq", stored));
            EXPECT_EQ(stored, remaining);
        }
    }
    testing_support::writeWholeFile(dir / "arc.kq", std::vector<unsigned char>(whole.begin(), whole.end()));
    for (double delay : delays(extractTime, 8)) {
        SCOPED_TRACE(std::string("x ") + signalOf(k) + " after " + std::to_string(delay) + " s");
        fs::remove_all(dir / "out");
        interrupted(dir.path(), "x -y arc.kq out/", signalOf(k++), delay);
        EXPECT_EQ(leftovers(), "");
        // Each file is there whole or not at all.
        for (const auto& [name, text] : filesBelow(dir / "out")) {
            ASSERT_TRUE(files.count(name)) << name;
            EXPECT_EQ(text, files.at(name)) << name;
        }
    }
}

TEST_F(InterruptTest, KilledRunLeavesATemporaryArchiveTheNextAddSkips) {
    plantTree(workload());
    double duration = timed(src(), "a -r ../probe.kq");
    fs::remove(dir / "probe.kq");
    // An archive inside the tree being added: its temporary file lands in the tree too.
    interrupted(src(), "a -r inner.kq", "KILL", duration / 2);
    bool leftBehind = !leftovers().empty();
    auto result = run(src(), "", "a -r inner.kq");
    EXPECT_EQ(result.status, 0) << result.output;
    std::string listed = run(src(), "", "l inner.kq").output;
    EXPECT_EQ(listed.find(".tmp"), std::string::npos) << listed;
    if (leftBehind) {
        EXPECT_NE(result.output.find("named like a temporary file"), std::string::npos) << result.output;
    }
}

}  // namespace
