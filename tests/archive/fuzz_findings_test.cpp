// Inputs on which a fuzz target once failed, kept under tests/files as fuzz-<target>-*.bin,
// replayed through the targets' own code: each must end (in an error or not) without a
// crash, and the sanitizer build watches for reads outside buffers. The damage each one
// shows is checked directly as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "fuzz/fuzz_inputs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_bytes::messageOf;

struct Replay {
    const char* prefix;
    int (*run)(const uint8_t*, size_t);
};

int codecText(const uint8_t* data, size_t size) { return fuzz_inputs::codecDecode(data, size, 5); }
int codecExe(const uint8_t* data, size_t size) { return fuzz_inputs::codecDecode(data, size, 2); }
int codecAudio(const uint8_t* data, size_t size) { return fuzz_inputs::codecDecode(data, size, 7); }
int codecInterleave(const uint8_t* data, size_t size) { return fuzz_inputs::codecDecode(data, size, 4); }
int codecWordDelta(const uint8_t* data, size_t size) { return fuzz_inputs::codecDecode(data, size, 8); }

const Replay replays[] = {
    {"fuzz-archive-reader-", fuzz_inputs::archiveReader}, {"fuzz-block-reader-", fuzz_inputs::blockReader},
    {"fuzz-ppmii-stream-", fuzz_inputs::ppmiiStream},     {"fuzz-codec-text-", codecText},
    {"fuzz-codec-exe-", codecExe},                         {"fuzz-codec-audio-", codecAudio},
    {"fuzz-codec-interleave-", codecInterleave},           {"fuzz-codec-word-delta-", codecWordDelta},
};

TEST(FuzzFindingsTest, EveryKeptInputEndsCleanly) {
    int replayed = 0;
    for (auto& item : fs::directory_iterator(testing_support::fixtureFile(""))) {
        std::string name = item.path().filename().string();
        for (const Replay& replay : replays) {
            if (name.rfind(replay.prefix, 0) != 0) continue;
            std::vector<unsigned char> bytes = testing_support::readWholeFile(item.path());
            SCOPED_TRACE(name);
            replay.run(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

// fuzz-codec-text-stream-end-past-segments.bin: a stream end of about 2^31 for a group of a
// few bytes made the decoder ask for gigabytes.
TEST(FuzzFindingsTest, StreamEndsFarPastTheSegmentsAreRefused) {
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentLength[0] = 10;
    const Codec& codec = codecForStoredId(uint8_t(CodecId::Text));
    group.streamEnd[1] = 5;
    group.streamEnd[2] = 6;
    group.streamEnd[3] = (1 << 20) + 40;
    EXPECT_EQ(messageOf([&] { checkStoredGroup(group, codec, 10); }), "");
    group.streamEnd[3] = (1 << 20) + 41;
    EXPECT_EQ(messageOf([&] { checkStoredGroup(group, codec, 10); }),
              "damaged archive: stream ends past what the group's segments can need");
    group.streamEnd[3] = 0x7FFFFFF0;
    EXPECT_NE(messageOf([&] { checkStoredGroup(group, codec, 10); }), "");
}

}  // namespace
