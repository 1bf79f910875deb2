// Format guard: the exact bytes orvik writes for a few corpus slices at a few switch
// settings. Any change to the coded bytes (model, transforms, block layout) shows here and
// must be deliberate: update the pins in the same commit and say why (a failing case
// prints the length and digest it found).
//
// Only the bytes after the member's entry are pinned (the block: its header, group headers
// and coded streams). The entry itself holds the file's times, and Linux cannot set the
// creation (birth) time of the copy the test makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "base/program_kind.h"
#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;
using testing_support::runCommand;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

struct GuardCase {
    const char* corpusName;
    size_t sliceBytes;    // first bytes of the corpus file that are archived
    const char* switches;
    uint64_t blockBytes;  // pinned length of everything after the entry
    const char* sha256;   // pinned digest of those bytes
};

// Detection alone (td): the bytes every earlier release wrote for these inputs.
const GuardCase guardCases[] = {
    {"english-kjv-pentateuch.txt", 131072, "-td", 25795, "9f56d413804e68b23793f9a1180555ccb3763a8cf207f56fbdbc1ab869d18e27"},
    {"english-kjv-pentateuch.txt", 131072, "-td -o8 -m16", 25922, "577c1e77fbb3bbcddb72e468efad4178c8e32431100f35e2b716614d7fe931eb"},
    {"russian-koi8-r.txt", 65536, "-td -o64", 10140, "81ed23d5e6e23be654b838319ec18e33858405777222deaed1bbdec792c98097"},
    {"pe32-stub.exe", 98304, "-td", 43148, "0b5d5f6fa04cbc2ade4eeddc64426b72cb114d04afbda704e4cef1efed013f3c"},
    {"pe32-stub.exe", 98304, "-td -te+ -o16", 44563, "fdc27f497c0f4ff82cdef92f0e43c58133c1407f17f210d4ccf070738d07743e"},
    {"audio-mono16.wav", 65536, "-td", 22137, "b1ac7c2d8168b34af13dd514b867e7eb8d6a00d17edc5aa2216dd64fdbd72737"},
    {"dna-lambda.fa", 49270, "-td -tt+", 13180, "a2e34ee71c2fb8af60c725f83581927a86f3f3e53479e90dfe20bdc36382d2bc"},
    {"binary-x64-libz.so", 65536, "-td -ta- -m1", 25325, "42f37d5084c4ac90dc6d3dbec4805b5559de3dbcdfb8315fa23ccb87d19fe9d2"},
    // The default switches, where each detected transform must prove it pays: kept for
    // English text, dropped for Russian text and for 8-bit stereo audio (with td beside
    // them, the bytes detection alone gives those two files).
    {"english-kjv-pentateuch.txt", 131072, "", 25795, "9f56d413804e68b23793f9a1180555ccb3763a8cf207f56fbdbc1ab869d18e27"},
    {"russian-koi8-r.txt", 163182, "", 20156, "7968068065f3e638556dbdfb20920c587f4b56520eb2d0c6e0e0c0b7acb54f9b"},
    {"russian-koi8-r.txt", 163182, "-td", 21158, "c1d602ea91bf5ece6996c9205ca6d1e95531fe440ca4928dc793f33b4714de16"},
    {"audio-stereo8.wav", 132818, "", 28213, "5f21d29ecedede5e3efc5da12ebe0ddf19b5c44696e18adbe8ff580c1bd80662"},
    {"audio-stereo8.wav", 132818, "-td", 32919, "6f07939209e0b64888e1a5a9180c5a8cfa0d6d0df9dd04c10382da3214307610"},
};

std::string sha256Of(const std::string& path) {
    auto result = runCommand("sha256sum '" + path + "'");
    return result.output.substr(0, 64);
}

class FormatGuardTest : public testing::TestWithParam<GuardCase> {};

TEST_P(FormatGuardTest, BlockBytesAreUnchanged) {
    const GuardCase& c = GetParam();
    if (!haveCorpus()) GTEST_SKIP() << "corpus folder not found; set ORVIK_CORPUS";
    ScratchDir dir;
    std::vector<unsigned char> bytes = readWholeFile(corpusFile(c.corpusName));
    if (bytes.size() > c.sliceBytes) bytes.resize(c.sliceBytes);
    writeWholeFile(dir / "member.bin", bytes);

    auto run = runCommand("cd '" + dir.path().string() + "' && '" + (binaryDir() / "orvik").string() + "' a " +
                          c.switches + " guard.kq member.bin");
    ASSERT_EQ(run.status, 0) << run.output;

    programKind = ProgramKind::Orvik;
    ArchiveFile archive;
    archive.openArchive((dir / "guard.kq").string(), false);
    ASSERT_EQ(archive.entryCount(), 1);
    const ArchiveEntry& entry = archive.entry(0);
    EXPECT_EQ(entry.size, bytes.size());
    uint64_t start = entry.dataPos;
    archive.closeArchive();

    std::vector<unsigned char> whole = readWholeFile(dir / "guard.kq");
    ASSERT_LE(start, whole.size());
    std::vector<unsigned char> block(whole.begin() + int64_t(start), whole.end());
    writeWholeFile(dir / "block.bin", block);
    std::string digest = sha256Of((dir / "block.bin").string());

    EXPECT_EQ(block.size(), c.blockBytes) << c.corpusName << " " << c.switches;
    EXPECT_EQ(digest, c.sha256) << c.corpusName << " " << c.switches << ": block of " << block.size()
                                << " bytes";
}

INSTANTIATE_TEST_SUITE_P(PinnedArchives, FormatGuardTest, testing::ValuesIn(guardCases),
                         [](const testing::TestParamInfo<GuardCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
