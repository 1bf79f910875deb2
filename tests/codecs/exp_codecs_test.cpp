// The eight codecs of orvik-exp on corpus files through memory: each gives back the file,
// and each stream's tag is the preset that p<TP> chose for the stream's data type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "support/test_support.h"

namespace {

struct ExpCodecCase {
    const char* name;
    unsigned id;
    const char* file;
    // Data type of stream 0 (its tag is presetForType of it); the exe codec's stream 5
    // holds data bytes, type 0.
    unsigned dataType;
};

void PrintTo(const ExpCodecCase& c, std::ostream* os) { *os << c.name << " on " << c.file; }

class ExpCodecsTest : public testing::TestWithParam<ExpCodecCase> {
protected:
    void SetUp() override {
        programKind = ProgramKind::OrvikExp;
        resetSettings(settings);
        // Distinct presets per type, so that a tag tells which type it came from.
        const uint8_t presets[5] = {5, 4, 3, 2, 1};
        for (int t = 0; t < 5; ++t) settings.presetForType[t] = presets[t];
        applyCodecSwitches(settings);
    }
    void TearDown() override {
        programKind = ProgramKind::Orvik;
        resetSettings(settings);
        applyCodecSwitches(settings);
    }
};

TEST_P(ExpCodecsTest, GivesBackTheFileThroughMemory) {
    const ExpCodecCase& c = GetParam();
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "no corpus at " << testing_support::corpusDir();
    const std::vector<unsigned char> bytes = testing_support::readWholeFile(testing_support::corpusFile(c.file));
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    // Detection sets the code page and the wave format the codecs read.
    detectContentInMemory(file, DetectionSettings{}, settings.codecTable);
    if (c.id == 4) codecParams = (codecParams & 0xFFFF) | 3u << 16;

    Codec* codec = codecById(c.id);
    ASSERT_NE(codec, nullptr);
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentLength[0] = int32_t(file.size());
    group.codecId = uint8_t(c.id);
    codec->reset(group);
    if (group.streamMode[0] != 0) {
        EXPECT_EQ(group.streamTag[0], settings.presetForType[c.dataType]);
    }
    if (c.id == 2) {
        EXPECT_EQ(group.streamTag[5], settings.presetForType[0]);
    }

    const std::vector<uint8_t> streams = codec->encodeBuffer(file, group);
    EXPECT_EQ(size_t(group.streamEnd[std::max(codec->streamCount(), 0)]), streams.size());
    CodecGroup stored = group;
    codec->reset(stored);
    std::vector<uint8_t> back(file.size(), 0xA5);
    codec->decodeBuffer(streams, back, stored);
    EXPECT_TRUE(back == file) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    CorpusFiles, ExpCodecsTest,
    testing::Values(ExpCodecCase{"Plain", 0, "elf32-grub-normal.mod", 0}, ExpCodecCase{"Dna", 1, "dna-lambda.fa", 1},
                    ExpCodecCase{"Exe", 2, "pe32-nsisdl.dll", 2}, ExpCodecCase{"Exe16", 3, "pe32-stub.exe", 2},
                    ExpCodecCase{"Interleave", 4, "audio-stereo8.wav", 3},
                    ExpCodecCase{"TextEnglish", 5, "english-kjv-pentateuch.txt", 4},
                    ExpCodecCase{"TextKoi8", 5, "russian-koi8-r.txt", 4},
                    ExpCodecCase{"PlainText", 6, "russian-cp866.txt", 4},
                    ExpCodecCase{"Audio", 7, "audio-mono16.wav", 0}),
    [](const testing::TestParamInfo<ExpCodecCase>& info) { return std::string(info.param.name); });

}  // namespace
