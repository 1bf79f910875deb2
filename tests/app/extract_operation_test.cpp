// Commands x and e through the program: whole trees come back with their permissions and
// times, names without paths meet each other, extraction paths and masks, member names
// that try to leave the target, and damaged members caught by their CRC-32.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/extract_operation.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive_session.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "codecs/detect_content.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// The argument is the modification time in whole seconds. utimes takes the access time first and
// the modification time second, so keeping them 1000 seconds apart makes a mix-up of the two
// visible when mtimes are compared.
void setTimes(const fs::path& path, long seconds) {
    timeval times[2] = {{seconds - 1000, 250000}, {seconds, 123456}};
    utimes(path.c_str(), times);
}

// Components that are ".." are dropped, not resolved: in "a\.\b\..\c" the "b" stays, giving
// "a\b\c". A drive letter goes with or without a backslash after it, leading separators go, and
// forward slashes come out as backslashes. "...\x" and "1:x" pin the limits of those rules, since
// three dots are an ordinary name and a digit is not a drive letter. An empty result means that
// nothing usable was left of the name.
TEST(ReduceMemberNameTest, NamesStayBelowTheTarget) {
    struct Case {
        const char* stored;
        const char* reduced;
    } cases[] = {
        {"a\\b\\c.txt", "a\\b\\c.txt"},
        {"..\\..\\x.txt", "x.txt"},
        {"C:\\temp\\y.txt", "temp\\y.txt"},
        {"c:y.txt", "y.txt"},
        {"\\\\server\\share\\z", "server\\share\\z"},
        {"a\\.\\b\\..\\c", "a\\b\\c"},
        {"a/../../w.txt", "a\\w.txt"},
        {"/etc/passwd", "etc\\passwd"},
        {"..", ""},
        {"C:\\", ""},
        {"...\\x", "...\\x"},
        {"1:x", "1:x"},
    };
    for (const Case& c : cases) EXPECT_EQ(reduceMemberName(c.stored), c.reduced) << c.stored;
}

// Sources live one level down in "work", so an archive written as ../arc lands beside the tree
// being added and not inside it. gtest builds a new fixture for each test, so every test starts
// with its own scratch folder.
class ExtractOperationTest : public ::testing::Test {
protected:
    fs::path work() const { return dir.path() / "work"; }
    ScratchDir dir;
};

TEST_F(ExtractOperationTest, TreeComesBackWithPermissionsAndTimes) {
    // Stays empty without a corpus; the test then still runs on the handmade files below.
    std::vector<std::string> corpusNames;
    if (testing_support::haveCorpus())
        for (auto& entry : fs::directory_iterator(testing_support::corpusDir()))
            if (entry.is_regular_file()) corpusNames.push_back(entry.path().filename().string());
    // A slice of every kind of corpus file keeps the suite fast.
    long stamp = 1600000000;
    fs::create_directories(work() / "corpus");
    for (const std::string& name : corpusNames) {
        auto bytes = testing_support::readWholeFile(testing_support::corpusFile(name));
        // The min keeps short files at their own length, because a plain resize to 24576 would pad
        // them with zeros.
        bytes.resize(std::min<size_t>(bytes.size(), 24576));
        testing_support::writeWholeFile(work() / "corpus" / name, bytes);
        // The stamp is raised before it is passed, so the first file gets 1600003600 and each
        // later one an hour more. Distinct times make a time restored to the wrong member show up.
        setTimes(work() / "corpus" / name, stamp += 3600);
    }
    writeFile(work() / "empty.txt", "");
    fs::create_directories(work() / "empty-dir");
    std::string deep = "deep";
    for (int i = 0; i < 12; ++i) deep += "/level" + std::to_string(i);
    writeFile(work() / deep / "bottom.txt", "at the bottom of a deep tree\n");
    // These two names differ by case alone and must come back as two members, which needs a
    // case-sensitive file system under the scratch folder.
    writeFile(work() / "Case.txt", "one spelling\n");
    writeFile(work() / "CASE.TXT", "another spelling\n");
    writeFile(work() / "read-only.txt", "cannot be changed\n", fs::perms(0444));
    writeFile(work() / "tool.sh", "#!/bin/sh\necho hello\n", fs::perms(0755));
    writeFile(work() / "private" / "secret.txt", "owner only\n", fs::perms(0600));
    fs::permissions(work() / "private", fs::perms(0700));
    // Set after the file is written, since writing would move the modification time again.
    setTimes(work() / "tool.sh", 1500000000);

    auto added = orvik(work(), "a -r -v ../arc");
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_NE(added.output.find(" bpb\n"), std::string::npos);
    auto extracted = orvik(dir.path(), "x arc dest/");
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_NE(extracted.output.find("Extracting deep/level0/"), std::string::npos);
    EXPECT_NE(extracted.output.find("Creating empty-dir\n"), std::string::npos);

    auto original = readTree(work());
    auto restored = readTree(dir / "dest");
    // Must be an ASSERT: the loop below indexes both lists by the position in the first one, which
    // also relies on readTree giving both trees in the same order.
    ASSERT_EQ(original.size(), restored.size());
    for (size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(restored[i].path, original[i].path);
        EXPECT_TRUE(restored[i].content == original[i].content) << original[i].path;
        EXPECT_EQ(restored[i].perms, original[i].perms) << original[i].path;
        // Creating an entry in a directory changes that directory's own modification time, so
        // times are compared for files, while permissions are compared for directories too.
        if (!original[i].directory) {
            EXPECT_EQ(restored[i].mtime, original[i].mtime) << original[i].path;
        }
    }

    // The listing shows each file's real CRC-32.
    auto listed = orvik(dir.path(), "l arc tool.sh");
    std::string toolBytes = readFile(work() / "tool.sh");
    char crc[16];
    // The newline in the format ties the eight hex digits to the end of a listing line, so the
    // same digits elsewhere in the line would not match.
    std::snprintf(crc, sizeof crc, "%08X\n", crc32Of(toolBytes.data(), toolBytes.size()));
    EXPECT_NE(listed.output.find(crc), std::string::npos) << listed.output;
}

TEST_F(ExtractOperationTest, WithoutPathsTheSameNameMeetsItselfAndAsks) {
    writeFile(work() / "one" / "c.txt", "from one\n");
    writeFile(work() / "two" / "c.txt", "from two\n");
    ASSERT_EQ(orvik(work(), "a -r ../arc").status, 0);
    // The expected contents rely on one/c.txt being extracted before two/c.txt. The first write
    // finds no target and asks nothing; the second meets the first file. "n" and "v" keep "from
    // one", "y" replaces it, and -y replaces it without a question.
    struct Case {
        const char* arguments;
        const char* keys;
        int questions;
        const char* content;
    } cases[] = {
        {"", "n", 1, "from one\n"},
        {"", "y", 1, "from two\n"},
        {"", "v", 1, "from one\n"},
        {"-y", "", 0, "from two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " keys '" + c.keys + "'");
        // A c.txt left by the previous case would make the first member ask as well, giving two
        // questions where one is expected.
        fs::remove_all(dir / "flat");
        auto result = orvik(dir.path(), std::string("e ") + c.arguments + " arc flat/", c.keys);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(countOf(result.output, overwriteQuestion()), c.questions);
        // The line is printed for both members, even when the answer keeps the existing file.
        EXPECT_EQ(countOf(result.output, "Extracting c.txt\n"), 2);
        // Directory members are announced, but nothing is made for them.
        EXPECT_NE(result.output.find("Creating one\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "flat" / "one"));
        EXPECT_EQ(readFile(dir / "flat" / "c.txt"), c.content);
    }
}

TEST_F(ExtractOperationTest, ExtractionPathMasksAndExistingTargets) {
    writeFile(work() / "a" / "b" / "c.txt", "deep text\n");
    writeFile(work() / "a" / "b" / "d.bin", "not selected\n");
    writeFile(work() / "a" / "e.txt", "excluded\n");
    ASSERT_EQ(orvik(work(), "a -r ../arc").status, 0);

    // Three filters meet here: d.bin fails the *.txt mask, e.txt matches it but is excluded by
    // -xe.txt, and c.txt is selected although it lies two folders down. The last argument is taken
    // as the extraction path, not as another mask.
    auto result = orvik(dir.path(), "x -xe.txt arc *.txt out/sub/");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readFile(dir / "out" / "sub" / "a" / "b" / "c.txt"), "deep text\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "sub" / "a" / "b" / "d.bin"));
    EXPECT_FALSE(fs::exists(dir / "out" / "sub" / "a" / "e.txt"));

    // A read-only target is replaced after yes, and stays after no.
    fs::path target = dir / "out" / "sub" / "a" / "b" / "c.txt";
    writeFile(target, "changed\n", fs::perms(0444));
    // Declining the overwrite is not an error, so the status is still 0. This run has to precede
    // the "y" run, which replaces the content it checks for.
    ASSERT_EQ(orvik(dir.path(), "x arc c.txt out/sub/", "n").status, 0);
    EXPECT_EQ(readFile(target), "changed\n");
    ASSERT_EQ(orvik(dir.path(), "x arc c.txt out/sub/", "y").status, 0);
    EXPECT_EQ(readFile(target), "deep text\n");
}

// Builds an archive whose member names were not made by a scan of this system.
void writeHostileArchive(const fs::path& directory, const fs::path& archivePath,
                         const std::vector<std::pair<std::string, std::string>>& members) {
    // The current directory belongs to the whole process, and both "content" and the new archive
    // are created relative to it, so it is saved here and put back at the end.
    fs::path previous = fs::current_path();
    fs::current_path(directory);
    resetSettings(settings);
    ArchiveFile archive;
    archive.createArchive();
    for (const auto& [name, content] : members) {
        testing_support::writeWholeFile("content", content);
        DiskFile source;
        source.open("content", false, true);
        PagedStore store(source);
        // Detection is handed the same codecTable that writeFileBlock uses below, so it has to run
        // for each member before its block is written.
        detectContent(store, uint32_t(content.size()), DetectionSettings{}, settings.codecTable);
        ArchiveEntry entry;
        // The name goes in exactly as given, without the cleaning a scan would apply; snprintf
        // cuts it if it is longer than the field.
        std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
        entry.attributes = 0x20;
        entry.size = content.size();
        writeFileBlock(store, archive, entry, blockEngineOf(settings), settings.codecTable);
        archive.appendEntry(entry);
    }
    // createArchive was given no name, so the file's present name is copied before closing, and
    // the rename does not depend on what closeArchive leaves in the object.
    std::string temporary = archive.name;
    archive.closeArchive();
    fs::rename(temporary, archivePath);
    fs::remove("content");
    fs::current_path(previous);
}

TEST_F(ExtractOperationTest, HostileNamesStayBelowTheTarget) {
    fs::create_directories(work() / "inside");
    writeHostileArchive(dir.path(), dir / "hostile.kq",
                        {{"..\\..\\x.txt", "x\n"},
                         {"C:\\temp\\y.txt", "y\n"},
                         {"\\abs\\z.txt", "z\n"},
                         {"a/../../w.txt", "w\n"},
                         {"..", "nothing\n"}});
    // Extraction runs two folders below the scratch root so that an escape lands somewhere the
    // test looks: "..\..\x.txt" would reach the root, and "a/../../w.txt" would reach work.
    auto result = orvik(work() / "inside", "x ../../hostile.kq");
    ASSERT_EQ(result.status, 0) << result.output;
    fs::path inside = work() / "inside";
    EXPECT_EQ(readFile(inside / "x.txt"), "x\n");
    EXPECT_EQ(readFile(inside / "temp" / "y.txt"), "y\n");
    EXPECT_EQ(readFile(inside / "abs" / "z.txt"), "z\n");
    EXPECT_EQ(readFile(inside / "a" / "w.txt"), "w\n");
    // The whole output is compared: the member named ".." reduces to an empty name and is passed
    // over without a line or an error.
    EXPECT_EQ(result.output, "Extracting x.txt\nExtracting temp/y.txt\nExtracting abs/z.txt\nExtracting a/w.txt\n");
    // Nothing appeared above the target.
    std::vector<std::string> top;
    for (auto& entry : fs::directory_iterator(dir.path())) top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"hostile.kq", "work"}));
    // "inside" must remain the sole entry in work, which catches a climb of one level.
    EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 1);
}

TEST_F(ExtractOperationTest, DamagedMemberIsReportedAndNotLeftBehind) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "a line of text that compresses well, number " + std::to_string(i) + "\n";
    writeFile(work() / "member.txt", text);
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    std::string good = readFile(dir / "arc.kq");

    // The entry's CRC field sits after the 12-byte archive header, the 6-byte chunk
    // header, the common 28 bytes and the two sizes.
    const size_t crcOffset = 12 + 6 + 28 + 16;
    std::string badCrc = good;
    // The coded data stays intact, so decoding succeeds and the stored checksum alone disagrees.
    // The file must be gone afterwards even though its content was right.
    badCrc[crcOffset] = char(badCrc[crcOffset] ^ 0x01);
    testing_support::writeWholeFile(dir / "bad-crc.kq", std::vector<unsigned char>(badCrc.begin(), badCrc.end()));
    auto result = orvik(dir.path(), "x bad-crc.kq out/");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Extracting member.txt\nError: CRC check failed: member.txt\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "member.txt"));

    // A flipped byte in the coded data never passes as success.
    std::string badData = good;
    badData[badData.size() - 20] = char(badData[badData.size() - 20] ^ 0x10);
    testing_support::writeWholeFile(dir / "bad-data.kq", std::vector<unsigned char>(badData.begin(), badData.end()));
    result = orvik(dir.path(), "x bad-data.kq out2/");
    EXPECT_EQ(result.status, 1);
    // The message is left open, because the damage may stop the decoder or show up later in the
    // checksum.
    EXPECT_NE(result.output.find("Error: "), std::string::npos) << result.output;

    // Archives of writers that record no checksum are extracted unchecked.
    std::string unrecorded = good;
    // Stores 0xAA55AA55 lowest byte first, as 55 AA 55 AA. This value stands for "no checksum
    // recorded", so the mismatch with the real CRC is not an error.
    for (int k = 0; k < 4; ++k) unrecorded[crcOffset + k] = char((0xAA55AA55u >> (8 * k)) & 0xFF);
    testing_support::writeWholeFile(dir / "old.kq", std::vector<unsigned char>(unrecorded.begin(), unrecorded.end()));
    result = orvik(dir.path(), "x old.kq out3/");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readFile(dir / "out3" / "member.txt"), text);
}

TEST_F(ExtractOperationTest, FlippedBitsNeverPassForGoodData) {
    // Members of several kinds, so that every codec's decoder meets damage.
    std::vector<std::string> names = {"english-fortunes.txt", "pe32-nsisdl.dll", "audio-mono16.wav", "dna-lambda.fa"};
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    for (const std::string& name : names) {
        auto bytes = testing_support::readWholeFile(testing_support::corpusFile(name));
        bytes.resize(std::min<size_t>(bytes.size(), 12000));
        fs::create_directories(work());
        testing_support::writeWholeFile(work() / name, bytes);
    }
    ASSERT_EQ(orvik(work(), "a ../arc").status, 0);
    std::string good = readFile(dir / "arc.kq");
    // A fixed seed gives the same flips on every run, so a failure can be repeated.
    uint32_t seed = 20041;
    for (int round = 0; round < 12; ++round) {
        std::string bad = good;
        seed = seed * 1103515245u + 12345u;
        // The offset comes from the upper bits of the seed and starts at 12, leaving the archive
        // header untouched. The low three bits choose the bit to flip: they run 6, 7, 4, 5, 2, 3,
        // 0, 1 and repeat, so twelve rounds reach every bit position.
        size_t at = 12 + (seed >> 8) % (bad.size() - 12);
        bad[at] = char(bad[at] ^ (1 << (seed % 8)));
        testing_support::writeWholeFile(dir / "bad.kq", std::vector<unsigned char>(bad.begin(), bad.end()));
        // Without this, good files from an earlier round could satisfy the comparison below.
        fs::remove_all(dir / "out");
        auto result = orvik(dir.path(), "x -y bad.kq out/");
        SCOPED_TRACE("bit flipped at " + std::to_string(at) + ": " + result.output);
        ASSERT_TRUE(result.status == 0 || result.status == 1);
        // Success only when the flip missed the data (a time or attribute field).
        if (result.status == 0) {
            for (const std::string& name : names) EXPECT_EQ(readFile(dir / "out" / name), readFile(work() / name));
        }
    }
}

}  // namespace
