#include <gtest/gtest.h>

#include "codecs/codec_table.h"
#include "codecs/scratch_store.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Codec& wordDelta() { return *codecById(8); }

}  // namespace

TEST(WordDeltaCodecTest, DifferencesGoIntoHighAndLowPlanes) {
    struct Case {
        const char* name;
        Bytes file;
        Bytes stream;
    };
    const Case cases[] = {
        {"climbing", {0x10, 0x00, 0x12, 0x00, 0x15, 0x00}, {0x00, 0x00, 0x00, 0x10, 0x02, 0x03}},
        {"falling by one", {0x00, 0x01, 0xFF, 0x00}, {0x01, 0xFF, 0x00, 0xFF}},
        {"odd length", {0x34, 0x12, 0x77}, {0x12, 0x34, 0x77}},
        {"one byte", {0x5A}, {0x5A}},
    };
    for (const Case& c : cases) {
        CodecGroup group = groupOf({{0, int32_t(c.file.size())}});
        Bytes stream = encodeThrough(wordDelta(), c.file, group);
        EXPECT_EQ(stream, c.stream) << c.name;
        EXPECT_EQ(group.streamTag[0], 4) << c.name;
        EXPECT_EQ(decodeThrough(wordDelta(), stream, group, int32_t(c.file.size())), c.file)
            << c.name;
    }
}

TEST(WordDeltaCodecTest, OddSegmentsRestoreTheirLastBytes) {
    // Each segment starts from a previous word of 0; the odd one is the group's last.
    Bytes file(70001);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i % 2 ? i / 700 : i * 3);
    CodecGroup group = groupOf({{0, 5}, {40000, 30001}, {5, 39995}});
    Bytes stream = encodeThrough(wordDelta(), file, group);
    EXPECT_EQ(stream[4], file[4]);                // last byte of the first segment
    EXPECT_EQ(stream[5 + 30000], file[70000]);    // last byte of the second
    EXPECT_EQ(stream[5], file[40001]);            // its first word less 0: high byte
    EXPECT_EQ(stream[5 + 15000], file[40000]);    // and low byte
    EXPECT_EQ(decodeThrough(wordDelta(), stream, group, 70001), file);
}

TEST(WordDeltaCodecTest, MemoryBuffersGoThroughTheStoreCoder) {
    // The codec has no memory variant of its own: the default one must give the same
    // streams and touch only the group's segments of the target.
    Bytes file(9000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * i / 7);
    CodecGroup group = groupOf({{8001, 999}, {10, 3001}});
    Bytes fromStore = encodeThrough(wordDelta(), file, group);
    EXPECT_EQ(wordDelta().encodeBuffer(file, group), fromStore);
    Bytes target(9000, 0xEE);
    wordDelta().decodeBuffer(fromStore, target, group);
    Bytes expected(9000, 0xEE);
    std::copy(file.begin() + 8001, file.end(), expected.begin() + 8001);
    std::copy(file.begin() + 10, file.begin() + 3011, expected.begin() + 10);
    EXPECT_EQ(target, expected);
}
