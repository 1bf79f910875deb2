// Commands a and m through the program: merging with an existing archive, the overwrite
// question, move and what it deletes, the statistics line, files too large to add, and an
// interrupted add.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/add_operation.h"
#include "archive/archive_file.h"
#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Bytes of each member's entry chunk and block as the archive holds them, by name.
std::vector<std::pair<std::string, std::string>> memberChunks(const fs::path& archivePath) {
    std::string bytes = readFile(archivePath);
    ArchiveFile archive;
    archive.openArchive(archivePath.string(), false);
    std::vector<std::pair<std::string, std::string>> chunks;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        // Directories and empty files yield an empty string, so for them comparing two chunks
        // shows only that the name is still there.
        uint64_t blockLength = entry.isDirectory() || entry.size == 0 ? 0 : entry.packedSize + 6;
        chunks.emplace_back(entry.name, bytes.substr(size_t(entry.dataPos), size_t(blockLength)));
    }
    return chunks;
}

// The sources live in a subdirectory and the tests mostly name the archive ../arc, so neither the
// archive nor the input file that orvik() writes beside its working directory is picked up as a
// source.
class AddOperationTest : public ::testing::Test {
protected:
    fs::path work() const { return dir.path() / "work"; }
    ScratchDir dir;
};

TEST_F(AddOperationTest, KeptMembersAreCopiedByteForByteAndMergedInNameOrder) {
    writeFile(work() / "a.txt", "first member, kept as it was\n");
    writeFile(work() / "c.txt", "third member, kept as it was\n");
    writeFile(work() / "d" / "e.txt", "inside a directory\n");
    ASSERT_EQ(orvik(work(), "a -r ../arc").status, 0);
    auto before = memberChunks(dir / "arc.kq");
    fs::permissions(dir / "arc.kq", fs::perms(0640));

    // The capital letter tests the order: by byte value B (66) would come before a (97), but the
    // merged list expects it between a.txt and c.txt, so case must not decide the place.
    writeFile(work() / "B.txt", "a new member between the old ones\n");
    auto result = orvik(work(), "a ../arc B.txt");
    ASSERT_EQ(result.status, 0) << result.output;
    // The whole output is compared, so a line printed for a kept member would fail here.
    EXPECT_EQ(result.output, "Adding B.txt\n");

    auto after = memberChunks(dir / "arc.kq");
    std::vector<std::string> names;
    for (auto& [name, block] : after) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "d", "d\\e.txt"}));
    // Members are matched by name, not by index, because B.txt shifts those after it.
    for (auto& kept : before) {
        auto it = std::find_if(after.begin(), after.end(), [&](auto& m) { return m.first == kept.first; });
        ASSERT_NE(it, after.end()) << kept.first;
        EXPECT_EQ(it->second, kept.second) << kept.first;
    }
    // The rewritten archive keeps the permissions of the one it replaced.
    EXPECT_EQ(fs::status(dir / "arc.kq").permissions(), fs::perms(0640));
    // No temporary archive stays behind.
    for (auto& entry : fs::directory_iterator(work()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(AddOperationTest, OverwriteQuestionAnswers) {
    struct Case {
        const char* arguments;
        const char* keys;
        // Counts the questions printed, repeats included. With "qy\nn", q makes x.txt ask twice
        // before y accepts it, and the newline makes y.txt ask twice before n declines it, which
        // gives 4.
        int questions;
        bool xReplaced, yReplaced;
    } cases[] = {
        {"", "nn", 2, false, false},
        {"", "yn", 2, true, false},
        {"", "ny", 2, false, true},
        {"", "a", 1, true, true},
        {"", "v", 1, false, false},
        {"", "", 2, false, false},  // the end of input answers no
        {"", "qy\nn", 4, true, false},  // other keys ask again
        {"-y", "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " keys '" + c.keys + "'");
        // Each case needs an archive that still holds both old versions, so it gets a directory of
        // its own instead of the fixture's.
        ScratchDir scratch;
        fs::path w = scratch.path() / "work";
        writeFile(w / "x.txt", "old x\n");
        writeFile(w / "y.txt", "old y\n");
        ASSERT_EQ(orvik(w, "a ../arc").status, 0);
        writeFile(w / "x.txt", "new x, longer than before\n");
        writeFile(w / "y.txt", "new y\n");
        auto result = orvik(w, std::string("a ") + c.arguments + " ../arc", c.keys);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(countOf(result.output, overwriteQuestion()), c.questions) << result.output;
        // The name is announced twice in every case, even for a declined file, so this line says
        // nothing about what was stored; the extraction below decides that.
        EXPECT_EQ(countOf(result.output, "Adding "), 2);

        ASSERT_EQ(orvik(scratch.path(), "x arc out/").status, 0);
        EXPECT_EQ(readFile(scratch.path() / "out" / "x.txt"), c.xReplaced ? "new x, longer than before\n" : "old x\n");
        EXPECT_EQ(readFile(scratch.path() / "out" / "y.txt"), c.yReplaced ? "new y\n" : "old y\n");
    }
}

// Names that differ only in case are two files on Linux, and two members.
TEST_F(AddOperationTest, NamesDifferingInCaseStayTwoMembers) {
    writeFile(work() / "readme", "small letters\n");
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    writeFile(work() / "README", "capitals\n");
    writeFile(work() / "readme", "small letters, changed\n");
    auto result = orvik(work(), "a -y ../arc");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(countOf(result.output, overwriteQuestion()), 0) << result.output;
    ASSERT_EQ(orvik(dir.path(), "x arc out/").status, 0);
    EXPECT_EQ(readFile(dir / "out" / "README"), "capitals\n");
    EXPECT_EQ(readFile(dir / "out" / "readme"), "small letters, changed\n");
    // Again, replacing both: still two members, each with its own data.
    ASSERT_EQ(orvik(work(), "a -y ../arc").status, 0);
    auto listed = orvik(dir.path(), "l arc");
    // countOf is case-sensitive and the space ends the name, so each spelling is counted by
    // itself.
    EXPECT_EQ(countOf(listed.output, "README "), 1) << listed.output;
    EXPECT_EQ(countOf(listed.output, "readme "), 1) << listed.output;
    // A name selects its own spelling only.
    ASSERT_EQ(orvik(dir.path(), "d arc readme").status, 0);
    listed = orvik(dir.path(), "l arc");
    EXPECT_EQ(countOf(listed.output, "README "), 1) << listed.output;
    EXPECT_EQ(countOf(listed.output, "readme "), 0) << listed.output;
}

TEST_F(AddOperationTest, MoveDeletesWhatItStoredAndNothingElse) {
    writeFile(work() / "a.txt", "moved\n");
    writeFile(work() / "keep.log", "excluded, stays\n");
    writeFile(work() / "sub" / "b.txt", "moved too\n");
    writeFile(work() / "full" / "c.txt", "moved\n");
    writeFile(work() / "full" / "d.log", "excluded, keeps its directory\n");
    // The pattern passes through the shell unquoted. It arrives unchanged because no file in the
    // working directory has a name beginning with -x, and a glob without a match stays as it is.
    auto result = orvik(work(), "m -r ../arc -x*.log");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(work() / "a.txt"));
    EXPECT_FALSE(fs::exists(work() / "sub"));
    EXPECT_FALSE(fs::exists(work() / "full" / "c.txt"));
    EXPECT_TRUE(fs::exists(work() / "full" / "d.log"));
    EXPECT_TRUE(fs::exists(work() / "keep.log"));
    // Deepest names first, so a directory goes after what it held.
    EXPECT_LT(result.output.find("Deleting sub/b.txt\n"), result.output.find("Deleting sub\n"));
    // The five are a.txt, sub/b.txt, sub, full/c.txt and full. The last is announced too, although
    // it stays because d.log is still inside.
    EXPECT_EQ(countOf(result.output, "Deleting "), 5);

    // A replacement declined: the file stays on disk and the archive keeps the old member.
    writeFile(work() / "a.txt", "second version\n");
    result = orvik(work(), "m ../arc a.txt", "n");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(countOf(result.output, "Deleting "), 0);
    EXPECT_TRUE(fs::exists(work() / "a.txt"));
    ASSERT_EQ(orvik(dir.path(), "x arc a.txt out/").status, 0);
    EXPECT_EQ(readFile(dir / "out" / "a.txt"), "moved\n");
}

TEST_F(AddOperationTest, ArchiveInsideTheTreeIsNotAddedToItself) {
    writeFile(work() / "a.txt", "content\n");
    // Three spellings of one archive, this time placed among the sources. From the second pass on
    // arc.kq exists before the command starts, and it would show up as another Adding line if its
    // path were not recognized. -y keeps the question about a.txt out of the compared output.
    for (const std::string& name : std::vector<std::string>{"arc", "./arc", (work() / "arc").string()}) {
        SCOPED_TRACE(name);
        auto result = orvik(work(), "a -y " + name);
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "Adding a.txt\n");
    }
}

TEST_F(AddOperationTest, VerboseStatisticsLines) {
    writeFile(work() / "empty", "");
    std::string text;
    // Each line is 30 bytes, so the text has 12000 bytes, and the last check of this test asks for
    // fewer than 1200 packed.
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 7) + " of a very regular text\n";
    writeFile(work() / "text.txt", text);
    auto result = orvik(work(), "a -v ../arc");
    ASSERT_EQ(result.status, 0) << result.output;
    fs::path archivePath = dir / "arc.kq";
    ArchiveFile archive;
    archive.openArchive(archivePath.string(), false);
    ASSERT_EQ(archive.entryCount(), 2);
    // Members are in name order, so index 0 is the empty file and index 1 is text.txt.
    const ArchiveEntry& textEntry = archive.entry(1);
    // The empty file still has a block; its line reads 100 % and 8 bits per byte.
    EXPECT_NE(result.output.find(" -> "), std::string::npos);
    EXPECT_NE(result.output.find("         0 -> "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(", 100%, 8.000 bpb\n"), std::string::npos) << result.output;
    // The expected line is built from the sizes read back from the archive, so the test does not
    // depend on an exact packed size.
    EXPECT_NE(result.output.find(statisticsLine(textEntry.size, textEntry.packedSize, false)), std::string::npos)
        << result.output;
    EXPECT_LT(textEntry.packedSize * 10, textEntry.size);
}

TEST_F(AddOperationTest, FullModelMemoryIsMarkedOnTheStatisticsLine) {
    // Letters without structure make new contexts at every byte and fill 1 MB soon.
    std::string noise;
    // The fixed seed makes the noise the same on every run.
    uint32_t x = 1;
    while (noise.size() < 150000) {
        x = x * 1103515245u + 12345u;
        // The literal has 28 characters: 26 letters, a space and a newline. The shift drops the
        // low bits, which repeat after short periods in such a generator. The first step gives x =
        // 1103527590, x >> 16 = 16838 and 16838 % 28 = 10, the letter k.
        noise += "abcdefghijklmnopqrstuvwxyz \n"[(x >> 16) % 28];
    }
    writeFile(work() / "noise.txt", noise);
    writeFile(work() / "short.txt", "short\n");
    auto result = orvik(work(), "a -v -m1 ../arc");
    ASSERT_EQ(result.status, 0) << result.output;
    // The two patterns cannot match the same line, since a marked one has a comma after bpb. One
    // of each means that noise.txt filled the memory and short.txt did not.
    EXPECT_EQ(countOf(result.output, " bpb, *\n"), 1) << result.output;
    EXPECT_EQ(countOf(result.output, " bpb\n"), 1) << result.output;
}

TEST(StatisticsLineTest, Format) {
    // 250 of 1000 bytes is 25 %, and 250 * 8 / 1000 is 2 bits per byte.
    EXPECT_EQ(statisticsLine(1000, 250, false), "      1000 ->        250,  25%, 2.000 bpb\n");
    // With size 0 there is nothing to divide by, so the line shows fixed values whatever the
    // packed size is.
    EXPECT_EQ(statisticsLine(0, 9, false), "         0 ->          9, 100%, 8.000 bpb\n");
    // Growth is shown as it is: 10 / 3 is 333 %, and 80 / 3 is 26.667 bits per byte.
    EXPECT_EQ(statisticsLine(3, 10, true), "         3 ->         10, 333%, 26.667 bpb, *\n");
}

TEST_F(AddOperationTest, FileOfTwoGigabytesIsRefusedAndTheArchiveStays) {
    writeFile(work() / "small.txt", "small\n");
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    std::string before = readFile(dir / "arc.kq");
    {
        std::FILE* big = std::fopen((work() / "huge.bin").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        // Sparse: only the last byte is written.
        ASSERT_EQ(std::fseek(big, (1L << 31) - 1, SEEK_SET), 0);
        // The byte lands at offset 2^31 - 1, which makes the file exactly 2147483648 bytes long,
        // the smallest size that the message covers.
        std::fputc(0, big);
        std::fclose(big);
    }
    auto result = orvik(work(), "a ../arc");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Error: File too large to compress (2 GiB or more): huge.bin\n"), std::string::npos)
        << result.output;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the binary content of both
    // archives.
    EXPECT_TRUE(readFile(dir / "arc.kq") == before) << "the archive changed";
    for (auto& entry : fs::directory_iterator(work())) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST_F(AddOperationTest, InterruptedAddLeavesTheOldArchiveAndNoTemporaryFile) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    writeFile(work() / "small.txt", "small\n");
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    std::string before = readFile(dir / "arc.kq");
    fs::create_symlink(testing_support::corpusFile("image-rgb.ppm"), work() / "image.ppm");
    // A private TMPDIR lets the test look for leftovers there as well as in the working directory.
    fs::create_directories(dir / "tmp");
    // Stopped once the new archive exists and coding is under way (SIGTERM: a background
    // job of a non-interactive shell ignores SIGINT).
    std::string script = "cd " + quoted(work()) + " && (TMPDIR=" + quoted(dir / "tmp") + " " +
                         quoted(testing_support::binaryDir() / "orvik") +
                         " a ../arc image.ppm </dev/null >/dev/null & pid=$!; "
                         "for i in $(seq 200); do ls kq*.tmp >/dev/null 2>&1 && break; sleep 0.01; done; "
                         "sleep 0.3; kill -TERM $pid; wait $pid; echo status=$?)";
    // The script polls for a kq*.tmp file in the working directory, up to 200 times with 0.01 s
    // between, then gives the coder another 0.3 s before the signal. The image must take longer
    // than that to compress.
    auto result = testing_support::runCommand(script);
    // A shell reports 128 plus the signal number, and SIGTERM is 15. Had the command finished
    // before the signal, the status would differ, so this also proves that the interruption
    // happened.
    EXPECT_NE(result.output.find("status=143"), std::string::npos) << result.output;
    EXPECT_TRUE(readFile(dir / "arc.kq") == before) << "the archive changed";
    for (const fs::path& folder : {work(), dir / "tmp"})
        for (auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
