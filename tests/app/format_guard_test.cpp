// Format guard: the exact bytes orvik writes for a few inputs at a few switch settings:
// slices of the corpus, and seeded generated inputs that need no corpus, so the guard also
// holds on a fresh clone. Any change to the coded bytes (model, transforms, block layout)
// shows here and must be deliberate: update the pins in the same commit and say why (a
// failing case prints the length and digest it found).
//
// Only the bytes after the member's entry are pinned (the block: its header, group headers
// and coded streams). The entry itself holds the file's times, and Linux cannot set the
// creation (birth) time of the copy the test makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "base/program_kind.h"
#include "support/case_names.h"
#include "support/generated_inputs.h"
#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::Bytes;
using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;
using testing_support::runCommand;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// "english-kjv-pentateuch.txt" with "-o8 -tt-" is named english_kjv_pentateuch_txt_o8_tt_off.
std::string guardName(const std::string& input, const std::string& switches) {
    std::string words = input;
    for (size_t i = 0; i < switches.size(); ++i) {
        const char ch = switches[i];
        const bool ends = i + 1 == switches.size() || switches[i + 1] == ' ';
        if (ch == '+' && ends) {
            words += " on";
        } else if (ch == '-' && ends) {
            words += " off";
        } else {
            words += ch;
        }
    }
    return testing_support::caseName(words);
}

std::string sha256Of(const std::string& path) {
    auto result = runCommand("sha256sum '" + path + "'");
    return result.output.substr(0, 64);
}

// Archives bytes as one member with orvik and the switches; returns the bytes after the
// member's entry.
Bytes blockOf(const Bytes& bytes, const std::string& switches) {
    ScratchDir dir;
    writeWholeFile(dir / "member.bin", bytes);
    auto run = runCommand("cd '" + dir.path().string() + "' && '" + (binaryDir() / "orvik").string() + "' a " +
                          switches + " guard.kq member.bin </dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) return {};

    programKind = ProgramKind::Orvik;
    ArchiveFile archive;
    archive.openArchive((dir / "guard.kq").string(), false);
    EXPECT_EQ(archive.entryCount(), 1);
    if (archive.entryCount() != 1) return {};
    const ArchiveEntry& entry = archive.entry(0);
    EXPECT_EQ(entry.size, bytes.size());
    uint64_t start = entry.dataPos;
    archive.closeArchive();

    Bytes whole = readWholeFile(dir / "guard.kq");
    EXPECT_LE(start, whole.size());
    if (start > whole.size()) return {};
    return Bytes(whole.begin() + int64_t(start), whole.end());
}

std::string digestOf(const Bytes& block) {
    ScratchDir dir;
    writeWholeFile(dir / "block.bin", block);
    return sha256Of((dir / "block.bin").string());
}

struct GuardCase {
    const char* corpusName;
    size_t sliceBytes;    // first bytes of the corpus file that are archived
    const char* switches;
    uint64_t blockBytes;  // pinned length of everything after the entry
    const char* sha256;   // pinned digest of those bytes
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.sliceBytes << " bytes of " << c.corpusName << " with \"" << c.switches << "\"";
}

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

class FormatGuardTest : public testing::TestWithParam<GuardCase> {};

TEST_P(FormatGuardTest, BlockBytesAreUnchanged) {
    const GuardCase& c = GetParam();
    if (!haveCorpus()) GTEST_SKIP() << "corpus folder not found; set ORVIK_CORPUS";
    Bytes bytes = readWholeFile(corpusFile(c.corpusName));
    if (bytes.size() > c.sliceBytes) bytes.resize(c.sliceBytes);
    const Bytes block = blockOf(bytes, c.switches);
    const std::string digest = digestOf(block);
    EXPECT_EQ(block.size(), c.blockBytes);
    EXPECT_EQ(digest, c.sha256) << "block of " << block.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(PinnedArchives, FormatGuardTest, testing::ValuesIn(guardCases),
                         [](const testing::TestParamInfo<GuardCase>& info) {
                             return guardName(info.param.corpusName, info.param.switches);
                         });

// Generated inputs: each a seeded generator, so the same bytes on every machine.
struct GeneratedCase {
    const char* name;
    Bytes (*generate)();
    const char* switches;
    uint64_t blockBytes;
    const char* sha256;
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name << " with \"" << c.switches << "\""; }

Bytes oneLetter() { return {'x'}; }
Bytes shortText() { return testing_support::textLike(7, 100); }
Bytes text() { return testing_support::textLike(1, 65536); }
Bytes binary() { return testing_support::binaryLike(2, 65536); }
// 72-byte records: orvik takes a found step of 3 or of at least 64.
Bytes records() { return testing_support::records(3, 1000, 72); }
Bytes dna() { return testing_support::dnaLines(4, 40000); }
Bytes wave() { return testing_support::waveMono16(5, 20000); }
// New long contexts fill a 1 MB pool after about 70 KB; 128 KB fill it more than once.
Bytes poolFiller() { return testing_support::wordSalad(6, 131072); }
// Long enough for the transform trial (groups of 128 KiB or more).
Bytes longRecords() { return testing_support::records(3, 2000, 72); }
Bytes longWave() { return testing_support::waveMono16(5, 80000); }

const GeneratedCase generatedCases[] = {
    // Detection alone (td): the bytes of the releases before the transform trial.
    {"one letter", oneLetter, "-td", 39, "ff906a66afdd3d093992c5167c65095ef92b259eb2254d33a83d476dbe535360"},
    {"short text", shortText, "-td", 132, "8b51635f953a9f6a6cfcce24f55d6a76a71a79b25d4124a2f89572da110b9828"},
    {"text", text, "-td", 15238, "94febefe104d4a42b6508023c03c328706b598be4defcd5fac3f7593f180034e"},
    {"text", text, "-td -o4 -m8 -tt-", 15902, "7cc9dec505ac25531ccf51890c93bdb8bff534ca82ff9edfef1c1613faa907e0"},
    {"binary", binary, "-td", 19884, "e9b404b503ce8447902c067fcf546120d14a1f3791582d466ce7526a590957ff"},
    {"binary", binary, "-td -o128", 19886, "bf0d35acd594568a6d4717246ea1962419fac8e855657fb424da1539d133e36e"},
    {"records", records, "-td", 9288, "86d447074f87aecd796dbe51897091f27437f0f9d7d9ca1127c80d218fbaa7b3"},
    {"dna", dna, "-td", 4550, "da3311d13c3e913b019860b7d7a3d10f5fd43e8143eacbae33fcb729cec7de93"},
    {"wave", wave, "-td", 24232, "cd9b85bf2ff32f8a0112a48720cafac164489a5829263988b1c366a061c67f8d"},
    {"wave", wave, "-td -ta512", 24548, "d895a2180c55c062bc639713a6e9b4ff880abc2ebe19832135f1564e2ad04770"},
    {"pool filler", poolFiller, "-td -m1", 62770, "2027fe7c249f06d965a92ebc311164ab56f0910f016cd16cf613d9adf2b620f4"},
    // The default switches: groups below the trial size keep detection's codec, so the
    // bytes are those of td; tried, the pool filler's text and the long wave keep their
    // transforms, the long records drop interleave (step 72) for plain coding.
    {"text", text, "", 15238, "94febefe104d4a42b6508023c03c328706b598be4defcd5fac3f7593f180034e"},
    {"pool filler", poolFiller, "-m1", 62770, "2027fe7c249f06d965a92ebc311164ab56f0910f016cd16cf613d9adf2b620f4"},
    {"long records", longRecords, "", 7049, "162b2ded6c2bece1eb39a0b0bfa788e5c02bcdea4493667a04b31f460d32b2c9"},
    {"long records", longRecords, "-td", 17606, "b1bedfee0970fbb299a7104da8d868b68f326230b5744d790fec8e11538040f7"},
    {"long wave", longWave, "", 93040, "699c8899cd585f4534b4732253044bddcac99c63aced40fdc225f84e85669d62"},
    {"long wave", longWave, "-td", 93040, "699c8899cd585f4534b4732253044bddcac99c63aced40fdc225f84e85669d62"},
};

class GeneratedGuardTest : public testing::TestWithParam<GeneratedCase> {};

TEST_P(GeneratedGuardTest, BlockBytesAreUnchanged) {
    const GeneratedCase& c = GetParam();
    const Bytes block = blockOf(c.generate(), c.switches);
    const std::string digest = digestOf(block);
    EXPECT_EQ(block.size(), c.blockBytes);
    EXPECT_EQ(digest, c.sha256) << "block of " << block.size() << " bytes";
}

TEST_P(GeneratedGuardTest, ExtractsTheInput) {
    const GeneratedCase& c = GetParam();
    const Bytes input = c.generate();
    ScratchDir dir;
    writeWholeFile(dir / "member.bin", input);
    const std::string orvik = "'" + (binaryDir() / "orvik").string() + "'";
    auto run = runCommand("cd '" + dir.path().string() + "' && " + orvik + " a " + c.switches +
                          " guard.kq member.bin </dev/null && " + orvik + " x guard.kq out/ </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(readWholeFile(dir / "out" / "member.bin") == input) << "the extracted member differs";
}

INSTANTIATE_TEST_SUITE_P(PinnedArchives, GeneratedGuardTest, testing::ValuesIn(generatedCases),
                         [](const testing::TestParamInfo<GeneratedCase>& info) {
                             return guardName(info.param.name, info.param.switches);
                         });

// The pool-filler case pins the model's restart path only if a 1 MB pool really fills: with
// a pool the input fits in, only the block header's memory field may differ.
TEST(PoolFillerInput, FillsAOneMegabytePool) {
    const Bytes input = poolFiller();
    const Bytes small = blockOf(input, "-m1");
    const Bytes roomy = blockOf(input, "-m16");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(roomy.empty());
    size_t differing = small.size() > roomy.size() ? small.size() - roomy.size() : roomy.size() - small.size();
    for (size_t i = 0; i < std::min(small.size(), roomy.size()); ++i) differing += small[i] != roomy[i];
    EXPECT_GT(differing, 1000u) << "the 1 MB pool never filled";

    // The check itself: a quarter of the input fits in either pool.
    const Bytes quarter(input.begin(), input.begin() + long(input.size() / 4));
    const Bytes smallQuarter = blockOf(quarter, "-m1");
    const Bytes roomyQuarter = blockOf(quarter, "-m16");
    ASSERT_EQ(smallQuarter.size(), roomyQuarter.size());
    differing = 0;
    for (size_t i = 0; i < smallQuarter.size(); ++i) differing += smallQuarter[i] != roomyQuarter[i];
    EXPECT_LE(differing, 4u);
}

// Every pinned input of one switch setting archived together, coded by N workers: each
// member's block keeps the bytes pinned above (with the corpus cases when it is found).
struct PinnedMember {
    std::string name;
    Bytes input;
    std::string switches;
    uint64_t blockBytes;
    std::string sha256;
};

std::vector<PinnedMember> pinnedMembers() {
    std::vector<PinnedMember> members;
    for (const GeneratedCase& c : generatedCases)
        members.push_back({guardName(c.name, "") + std::to_string(members.size()), c.generate(), c.switches,
                           c.blockBytes, c.sha256});
    if (haveCorpus())
        for (const GuardCase& c : guardCases) {
            Bytes bytes = readWholeFile(corpusFile(c.corpusName));
            if (bytes.size() > c.sliceBytes) bytes.resize(c.sliceBytes);
            members.push_back({guardName(c.corpusName, "") + std::to_string(members.size()), bytes, c.switches,
                               c.blockBytes, c.sha256});
        }
    return members;
}

class WorkerGuardTest : public testing::TestWithParam<int> {};

TEST_P(WorkerGuardTest, EveryMemberKeepsItsPinnedBlock) {
    const std::vector<PinnedMember> members = pinnedMembers();
    std::vector<std::string> settings;
    for (const PinnedMember& m : members)
        if (std::find(settings.begin(), settings.end(), m.switches) == settings.end()) settings.push_back(m.switches);
    for (const std::string& switches : settings) {
        ScratchDir dir;
        std::string names;
        for (const PinnedMember& m : members)
            if (m.switches == switches) {
                writeWholeFile(dir / m.name, m.input);
                names += " " + m.name;
            }
        auto run = runCommand("cd '" + dir.path().string() + "' && '" + (binaryDir() / "orvik").string() + "' a -j" +
                              std::to_string(GetParam()) + " " + switches + " guard.kq" + names + " </dev/null");
        ASSERT_EQ(run.status, 0) << run.output;
        const Bytes whole = readWholeFile(dir / "guard.kq");
        programKind = ProgramKind::Orvik;
        ArchiveFile archive;
        archive.openArchive((dir / "guard.kq").string(), false);
        for (int i = 0; i < archive.entryCount(); ++i) {
            const ArchiveEntry& entry = archive.entry(i);
            auto pinned = std::find_if(members.begin(), members.end(), [&](const PinnedMember& m) {
                return m.switches == switches && m.name == entry.name;
            });
            ASSERT_NE(pinned, members.end()) << entry.name;
            const uint64_t end = i + 1 < archive.entryCount() ? entry.dataPos + 6 + entry.packedSize : whole.size();
            ASSERT_LE(end, whole.size());
            const Bytes block(whole.begin() + int64_t(entry.dataPos), whole.begin() + int64_t(end));
            EXPECT_EQ(block.size(), pinned->blockBytes) << entry.name << " with \"" << switches << "\"";
            EXPECT_EQ(digestOf(block), pinned->sha256) << entry.name << " with \"" << switches << "\"";
        }
        archive.closeArchive();
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerGuardTest, testing::Values(1, 2, 8),
                         [](const testing::TestParamInfo<int>& info) { return "j" + std::to_string(info.param); });

}  // namespace
