// The transform trial: for each transform, a generated file where it pays and one where it
// loses, each stored with the right codec and restored exactly; the same archive from two
// runs; forcing switches and td that skip the trial; the sample of a group; and the counting
// sink, whose size is what the real coding writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/transform_trial.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::readWholeFile;
using testing_support::runOrvikIn;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Every generated file is above the size below which groups are not tried.
constexpr size_t fileSize = 160 * 1024;
static_assert(fileSize >= trialMinimumGroup);

// Block chunk header (6 bytes) and block header (8 bytes); then the first group's codec id.
constexpr size_t firstGroupCodecId = 6 + 8;

class Random {
public:
    explicit Random(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t state;
};

void append(Bytes& to, const std::string& text) { to.insert(to.end(), text.begin(), text.end()); }
void putLe16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void putLe32(Bytes& b, uint32_t v) {
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}

// Three channels, each flat for a while and then a step: the planes apart code better.
Bytes independentChannels() {
    Random r(3);
    Bytes b;
    int value[3] = {40, 120, 200};
    while (b.size() < fileSize)
        for (int& v : value) {
            if (r.below(100) < 15) v = (v + int(r.below(41)) - 20) & 255;
            b.push_back(uint8_t(v));
        }
    b.resize(fileSize);
    return b;
}

// Records of 300 bytes repeated many times each: whole records code to almost nothing,
// their columns apart do not.
Bytes repeatedRecords() {
    Random r(4);
    Bytes b, record;
    while (b.size() < fileSize) {
        if (record.empty() || r.below(100) == 0) {
            record.clear();
            for (int i = 0; i < 300; ++i) record.push_back(uint8_t(r.below(256)));
        }
        b.insert(b.end(), record.begin(), record.end());
    }
    b.resize(fileSize);
    return b;
}

const char* const commonWords[] = {"the", "of", "and", "to", "in", "that", "is", "was", "he", "for", "it",
                                   "with", "as", "his", "on", "be", "at", "by", "had", "they", "not", "but",
                                   "from", "or", "this", "which", "you", "one", "all", "were", "her", "she",
                                   "there", "would", "their", "we", "him", "been", "has", "when", "who"};

// Sentences that start with a capital and end with a full stop, some lines ended by CR LF.
Bytes englishSentences() {
    Random r(2);
    Bytes b;
    while (b.size() < fileSize) {
        int words = 5 + int(r.below(10));
        for (int w = 0; w < words; ++w) {
            std::string word = commonWords[r.below(std::size(commonWords))];
            if (w == 0) word[0] = char(word[0] - 'a' + 'A');
            append(b, (w == 0 ? "" : " ") + word);
        }
        append(b, r.below(5) == 0 ? ".\r\n" : ". ");
    }
    b.resize(fileSize);
    return b;
}

// The same words with every letter's case drawn at random: the capitals the transform
// takes out cost more than they save.
Bytes randomCaseWords() {
    Random r(5);
    Bytes b;
    while (b.size() < fileSize) {
        std::string word = commonWords[r.below(std::size(commonWords))];
        for (char& c : word)
            if (r.below(2) == 0) c = char(c - 'a' + 'A');
        append(b, word + (r.below(10) == 0 ? "\n" : " "));
    }
    b.resize(fileSize);
    return b;
}

Bytes wave(const Bytes& samples, unsigned channels, unsigned bits) {
    Bytes b;
    append(b, "RIFF");
    putLe32(b, uint32_t(36 + samples.size()));
    append(b, "WAVEfmt ");
    putLe32(b, 16);
    putLe16(b, 1);
    putLe16(b, channels);
    putLe32(b, 44100);
    putLe32(b, 44100 * channels * bits / 8);
    putLe16(b, channels * bits / 8);
    putLe16(b, bits);
    append(b, "data");
    putLe32(b, uint32_t(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// 16-bit mono: two tones and a little noise, which the predictor follows.
Bytes noisyTones() {
    Random r(6);
    Bytes samples;
    for (size_t i = 0; samples.size() < fileSize - 44; ++i) {
        double v = 8000 * std::sin(double(i) * 0.01) + 3000 * std::sin(double(i) * 0.037) + double(r.below(400)) - 200;
        putLe16(samples, uint32_t(int32_t(v)) & 0xFFFF);
    }
    return wave(samples, 1, 16);
}

// 8-bit stereo that repeats one period of 1,000 random bytes exactly: the context model
// predicts every byte, the predictor none.
Bytes repeatedPeriod() {
    Random r(7);
    Bytes period;
    for (int i = 0; i < 1000; ++i) period.push_back(uint8_t(r.below(256)));
    Bytes samples;
    while (samples.size() < fileSize - 44) samples.insert(samples.end(), period.begin(), period.end());
    samples.resize(fileSize - 44);
    return wave(samples, 2, 8);
}

Bytes elfHeader() {
    Bytes b(52, 0);
    std::memcpy(b.data(), "\x7f" "ELF", 4);
    b[4] = b[5] = b[6] = 1;
    b[16] = 2;
    b[18] = 3;
    return b;
}

// x86 code: a few short instructions and many calls to forty functions, whose relative
// targets the transform makes absolute.
Bytes callingCode() {
    Random r(8);
    Bytes b = elfHeader();
    uint32_t targets[40];
    for (uint32_t& t : targets) t = 0x1000 + r.below(uint32_t(fileSize));
    const Bytes pieces[] = {{0x55, 0x89, 0xE5}, {0x8B, 0x45, 0x08}, {0x83, 0xC4, 0x10},
                            {0x5D, 0xC3},       {0x89, 0x04, 0x24}, {0x31, 0xC0}};
    while (b.size() < fileSize) {
        if (r.below(100) < 35) {
            b.push_back(0xE8);
            putLe32(b, targets[r.below(40)] - uint32_t(b.size() + 4));
        } else {
            const Bytes& piece = pieces[r.below(std::size(pieces))];
            b.insert(b.end(), piece.begin(), piece.end());
        }
    }
    b.resize(fileSize);
    return b;
}

// An ELF header in front of words of text: no code for the splitter to take apart.
Bytes textBehindElfHeader() {
    Random r(9);
    Bytes b = elfHeader();
    while (b.size() < fileSize) append(b, std::string(commonWords[r.below(std::size(commonWords))]) + " ");
    b.resize(fileSize);
    return b;
}

struct TrialCase {
    const char* name;
    std::function<Bytes()> make;
    const char* verdict;     // the words of the -v line
    int keptCodec;           // codec id stored by default
    int detectedCodec;       // codec id stored with td
};

const TrialCase trialCases[] = {
    {"InterleavePays", independentChannels, "interleave step 3 pays: kept", 4, 4},
    {"InterleaveLoses", repeatedRecords, "interleave step 300 does not pay here: plain coding", 0, 4},
    {"TextPays", englishSentences, "text transform pays: kept", 5, 5},
    {"TextLoses", randomCaseWords, "text transform does not pay here: plain text coding", 6, 5},
    {"AudioPays", noisyTones, "audio codec pays: kept", 7, 7},
    {"AudioLoses", repeatedPeriod, "audio codec does not pay here: plain coding", 0, 7},
    {"X86Pays", callingCode, "x86 transform pays: kept", 2, 2},
    {"X86Loses", textBehindElfHeader, "x86 transform does not pay here: plain coding", 3, 2},
};

void PrintTo(const TrialCase& c, std::ostream* out) { *out << c.name; }

// The bytes after the only member's entry: its block.
Bytes blockBytes(const std::filesystem::path& archivePath) {
    programKind = ProgramKind::Orvik;
    ArchiveFile archive;
    archive.openArchive(archivePath.string(), false);
    uint64_t dataPos = archive.entryCount() == 1 ? archive.entry(0).dataPos : 0;
    archive.closeArchive();
    const Bytes whole = readWholeFile(archivePath);
    return dataPos < whole.size() ? Bytes(whole.begin() + int64_t(dataPos), whole.end()) : Bytes();
}

int storedCodecId(const std::filesystem::path& archivePath) {
    const Bytes block = blockBytes(archivePath);
    return firstGroupCodecId < block.size() ? block[firstGroupCodecId] : -1;
}

class TransformTrialTest : public testing::TestWithParam<TrialCase> {
protected:
    // Adds the file with the switches, checks the stored codec and extracts it again.
    std::string addAndRestore(const std::string& switches, int expectedCodec) {
        const TrialCase& c = GetParam();
        if (!std::filesystem::exists(dir / "in" / "member.bin")) {
            std::filesystem::create_directories(dir / "in");
            writeWholeFile(dir / "in" / "member.bin", input);
        }
        std::filesystem::remove(dir / "t.kq");
        auto added = runOrvikIn(dir / "in", "a -v " + switches + " ../t.kq member.bin");
        EXPECT_EQ(added.status, 0) << added.output;
        EXPECT_EQ(storedCodecId(dir / "t.kq"), expectedCodec) << c.name << " " << switches << "\n" << added.output;
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        auto extracted = runOrvikIn(dir / "out", "x -y ../t.kq");
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_TRUE(readWholeFile(dir / "out" / "member.bin") == input) << c.name << " " << switches;
        return added.output;
    }
    ScratchDir dir;
    Bytes input = GetParam().make();
};

TEST_P(TransformTrialTest, KeepsTheSmallerCodingAndRestoresExactly) {
    std::string output = addAndRestore("", GetParam().keptCodec);
    EXPECT_NE(output.find(GetParam().verdict), std::string::npos) << output;
    // The verdict line follows the detection line.
    EXPECT_NE(output.find("detected\n" + std::string(GetParam().verdict)), std::string::npos) << output;
}

TEST_P(TransformTrialTest, DetectionAloneWithTd) {
    std::string output = addAndRestore("-td", GetParam().detectedCodec);
    EXPECT_EQ(output.find("pay"), std::string::npos) << output;
}

TEST_P(TransformTrialTest, TwoRunsWriteTheSameArchive) {
    addAndRestore("", GetParam().keptCodec);
    const Bytes first = blockBytes(dir / "t.kq");
    addAndRestore("", GetParam().keptCodec);
    EXPECT_TRUE(blockBytes(dir / "t.kq") == first);
    EXPECT_GT(first.size(), firstGroupCodecId);
}

INSTANTIATE_TEST_SUITE_P(GeneratedFiles, TransformTrialTest, testing::ValuesIn(trialCases),
                         [](const testing::TestParamInfo<TrialCase>& info) { return std::string(info.param.name); });

// A switch that forces a transform skips its trial, even where the transform loses.
TEST(TransformTrialSwitchTest, ForcingSwitchesSkipTheTrial) {
    struct Forced {
        Bytes input;
        const char* switches;
        int codec;
    };
    const Forced cases[] = {
        {repeatedRecords(), "-i300", 4},
        {randomCaseWords(), "-tt+", 5},
        {repeatedPeriod(), "-ta4096", 7},
        {textBehindElfHeader(), "-te+", 2},
    };
    for (const Forced& c : cases) {
        ScratchDir dir;
        std::filesystem::create_directories(dir / "in");
        writeWholeFile(dir / "in" / "member.bin", c.input);
        auto added = runOrvikIn(dir / "in", std::string("a -v ") + c.switches + " ../t.kq member.bin");
        ASSERT_EQ(added.status, 0) << added.output;
        EXPECT_EQ(added.output.find("pay"), std::string::npos) << c.switches << "\n" << added.output;
        EXPECT_EQ(storedCodecId(dir / "t.kq"), c.codec) << c.switches;
    }
}

// A group below the trial size keeps its transform and says so.
TEST(TransformTrialSwitchTest, SmallGroupsKeepTheirTransformUntried) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "in");
    Bytes input = randomCaseWords();
    input.resize(trialMinimumGroup - 1);
    writeWholeFile(dir / "in" / "member.bin", input);
    auto added = runOrvikIn(dir / "in", "a -v ../t.kq member.bin");
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_NE(added.output.find("text transform kept untried (group of 131,071 bytes)\n"), std::string::npos)
        << added.output;
    EXPECT_EQ(storedCodecId(dir / "t.kq"), 5);
}

CodecGroup groupOf(std::initializer_list<std::array<int32_t, 3>> segments) {
    CodecGroup group;
    for (const auto& [offset, address, length] : segments) {
        group.segmentOffset[group.segmentCount] = offset;
        group.segmentAddress[group.segmentCount] = address;
        group.segmentLength[group.segmentCount] = length;
        ++group.segmentCount;
    }
    return group;
}

struct Segment {
    int32_t offset, address, length;
    bool operator==(const Segment&) const = default;
};

std::vector<Segment> segmentsOf(const CodecGroup& group) {
    std::vector<Segment> out;
    for (int i = 0; i < group.segmentCount; ++i)
        out.push_back({group.segmentOffset[i], group.segmentAddress[i], group.segmentLength[i]});
    return out;
}

TEST(TrialSampleTest, PiecesFollowTheSegmentsTheyCover) {
    struct SampleCase {
        const char* name;
        CodecGroup group;
        uint32_t length, alignment;
        int pieces;
        std::vector<Segment> expected;
    };
    const SampleCase cases[] = {
        {"whole group when the sample covers it", groupOf({{0, 0, 100}}), 100, 1, 1, {{0, 0, 100}}},
        {"one run from the middle", groupOf({{0, 0, 1000}}), 100, 1, 1, {{450, 450, 100}}},
        {"the middle on whole records", groupOf({{0, 0, 1000}}), 99, 3, 1, {{450, 450, 99}}},
        {"a run across two segments, with their addresses", groupOf({{0, 0x1000, 500}, {800, 0x2000, 500}}), 200,
         1, 1, {{400, 0x1190, 100}, {800, 0x2000, 100}}},
        {"pieces spread over the group", groupOf({{10, 0, 1200}}), 300, 1, 3,
         {{160, 150, 100}, {560, 550, 100}, {960, 950, 100}}},
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(segmentsOf(trialSampleGroup(c.group, c.length, c.alignment, c.pieces)), c.expected) << c.name;
}

TEST(TrialSampleTest, LengthGrowsWithTheGroupWithinItsBounds) {
    EXPECT_EQ(trialSampleLength(trialMinimumGroup - 1), 0u);
    EXPECT_EQ(trialSampleLength(trialMinimumGroup), trialSampleMinimum);
    EXPECT_EQ(trialSampleLength(64 * 100000), 100000u);
    EXPECT_EQ(trialSampleLength(0x7FFFFFFF), trialSampleLimit);
}

// What the counting sink counts is what the group takes in a real block.
TEST(TrialCodedSizeTest, CountsWhatTheRealCodingWrites) {
    resetSettings(settings);
    settings.memoryMb = 16;
    ScratchDir dir;
    for (auto make : {englishSentences, callingCode}) {
        const Bytes input = make();
        writeWholeFile(dir / "input.bin", input);
        DiskFile source;
        source.open((dir / "input.bin").string().c_str(), false, true);
        PagedStore store(source);
        detectContent(store, uint32_t(input.size()), DetectionSettings{}, settings.codecTable);
        CodecGroup group = codecGroups[0];
        const Codec& codec = codecForContent(settings.codecTable, group.codecId);
        TransformTrial trial({true, 0, blockEngineOf(settings)}, settings.codecTable);
        CodedSize counted = trial.codedSize(store, group, codec);

        DiskFile real;
        real.createTemp(tempFileRegistry);
        encodeGroup(store, group, real, 1, 1, settings.codecTable, blockEngineOf(settings), threadModel());
        EXPECT_EQ(counted.total, uint64_t(real.tell())) << "codec " << int(codec.id());
        EXPECT_LT(counted.fixed, counted.total);
        real.close();
    }
}

}  // namespace
