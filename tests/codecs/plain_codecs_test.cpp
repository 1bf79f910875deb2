/*
 * Checks the codecs that join a group's segments into one stream unchanged, the null codec, and
 * the bounds checks on stored groups. Encoding fills the group's stream end and tag, and decoding
 * relies on the same group to put the bytes back at their offsets. The stream tags and the set of
 * available codecs depend on the global programKind, and reset may rewrite the global
 * separatorFlags, so the tests set or restore these themselves.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"
#include "codecs/plain_codecs.h"
#include "codecs/scratch_store.h"

namespace {

// The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is 1792 + 1,
// which is 1 modulo 256. A segment copied from an offset wrong by 256 therefore shows up.
std::vector<uint8_t> countingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

}  // namespace

TEST(PlainCodecsTest, CopyFamilyConcatenatesSegmentsAndSpreadsThemBack) {
    struct Case {
        unsigned id;
        uint8_t tag;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {3, 3}, {6, 0}};
    // Segments out of file order, one crossing a page boundary of the store.
    const std::vector<uint8_t> file = countingBytes(100000);
    for (const Case& c : cases) {
        const Codec& codec = *codecById(c.id);
        // A count of 0 means one stream, whose end is in streamEnd[0]; encodeThrough reads its
        // output length from that slot.
        EXPECT_EQ(codec.streamCount(), 0);
        EXPECT_FALSE(codec.usesSegmentAddresses());
        CodecGroup group = groupOf({{70000, 30000}, {100, 5}, {32000, 1000}});
        // Filled with ones so that the check below proves the flags were really cleared.
        separatorFlags.fill(1);
        std::vector<uint8_t> stream = encodeThrough(codec, file, group);
        EXPECT_EQ(group.streamMode[0], 1);
        EXPECT_EQ(group.streamTag[0], c.tag);
        EXPECT_EQ(separatorFlags, (std::array<uint8_t, 256>{}));
        // 30000 + 5 + 1000 bytes, joined in group order and not in file order.
        ASSERT_EQ(group.streamEnd[0], 31005);
        EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 30000, file.begin() + 70000));
        EXPECT_TRUE(std::equal(stream.begin() + 30000, stream.begin() + 30005, file.begin() + 100));
        EXPECT_TRUE(std::equal(stream.begin() + 30005, stream.end(), file.begin() + 32000));

        std::vector<uint8_t> rebuilt = decodeThrough(codec, stream, group, 100000);
        for (auto [offset, length] : {std::pair{70000, 30000}, {100, 5}, {32000, 1000}})
            EXPECT_TRUE(std::equal(rebuilt.begin() + offset, rebuilt.begin() + offset + length,
                                   file.begin() + offset));
        EXPECT_EQ(rebuilt[99], 0);  // nothing outside the segments is written
        EXPECT_EQ(rebuilt[31999], 0);
    }
}

TEST(PlainCodecsTest, GroupWithoutSegmentsIsAnEmptyStream) {
    CodecGroup group;
    // A stale value, which encoding has to overwrite with 0 even though there is nothing to copy.
    group.streamEnd[0] = 99;
    EXPECT_TRUE(encodeThrough(*codecById(0), countingBytes(10), group).empty());
    EXPECT_EQ(group.streamEnd[0], 0);
}

TEST(PlainCodecsTest, OrvikExpTagsAreThePresetsOfTheDataTypes) {
    programKind = ProgramKind::OrvikExp;
    std::vector<unsigned> tags;
    for (unsigned id : {0u, 1u, 3u, 4u, 6u}) {
        CodecGroup group;
        codecById(id)->reset(group);
        tags.push_back(group.streamTag[0]);
    }
    // Looked up while OrvikExp is still in force, because the answer depends on programKind; under
    // Orvik, codecById(9) gives a codec that later tests use.
    const bool wordDeltaAbsent = codecById(8) == nullptr && codecById(9) == nullptr;
    // Switched back before the checks, since the setting is global and the other tests expect the
    // Orvik tags.
    programKind = ProgramKind::Orvik;
    EXPECT_EQ(tags, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(wordDeltaAbsent);
}

TEST(PlainCodecsTest, BufferVariantMatchesTheStoreVariant) {
    const std::vector<uint8_t> file = countingBytes(5000);
    CodecGroup group = groupOf({{4000, 1000}, {0, 17}});
    const Codec& codec = *codecById(0);
    std::vector<uint8_t> fromStore = encodeThrough(codec, file, group);
    EXPECT_EQ(codec.encodeBuffer(file, group), fromStore);
    std::vector<uint8_t> rebuilt(5000, 0);
    codec.decodeBuffer(fromStore, rebuilt, group);
    EXPECT_TRUE(std::equal(rebuilt.begin() + 4000, rebuilt.end(), file.begin() + 4000));
    EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.begin() + 17, file.begin()));
}

TEST(PlainCodecsTest, DamagedGroupsEndWithAnError) {
    const Codec& codec = *codecById(0);
    const std::vector<uint8_t> streams(100, 1);
    std::vector<uint8_t> target(100, 0);
    struct Case {
        const char* name;
        CodecGroup group;
        int32_t streamEnd;
    };
    // The target and the streams hold 100 bytes each. Two segments of 60 agree with a stream end
    // of 120 but need more than the 100 bytes present, and 90 + 20 runs past the target. A length
    // of -1 agrees with its stream end of -1, so comparing sums is not enough and the sign has to
    // be checked too.
    const Case cases[] = {
        {"stream shorter than the segments", groupOf({{0, 60}}), 50},
        {"stream longer than the segments", groupOf({{0, 60}}), 70},
        {"stream past the decoded bytes", groupOf({{0, 60}, {0, 60}}), 120},
        {"segment past the file", groupOf({{90, 20}}), 20},
        {"negative offset", groupOf({{-5, 20}}), 20},
        {"negative length", groupOf({{0, -1}}), -1},
    };
    for (const Case& c : cases) {
        CodecGroup group = c.group;
        group.streamEnd[0] = c.streamEnd;
        EXPECT_THROW(codec.decodeBuffer(streams, target, group), OrvikError) << c.name;
    }
    // The store path has to reject the same mismatch of 60 segment bytes against 50 stream bytes.
    CodecGroup group = groupOf({{0, 60}});
    group.streamEnd[0] = 50;
    EXPECT_THROW(decodeThrough(codec, streams, group, 100), OrvikError);
}

TEST(PlainCodecsTest, NullCodecTouchesNothing) {
    const Codec& codec = *codecById(9);
    EXPECT_EQ(codec.streamCount(), 2);
    CodecGroup group = groupOf({{0, 10}});
    // Arbitrary marks in the tag and the flags, which reset of this codec has to leave alone.
    group.streamTag[0] = 77;
    separatorFlags.fill(5);
    codec.reset(group);
    EXPECT_EQ(group.streamTag[0], 77);
    EXPECT_EQ(separatorFlags[0], 5);
}

TEST(CheckStoredGroupTest, RejectsGroupsOutsideTheFile) {
    const Codec& exe16 = *codecById(3);
    // The segment ends at 10 + 90 = 100, so a file of 100 bytes just holds it and one of 99 does
    // not.
    CodecGroup group = groupOf({{10, 90}});
    EXPECT_NO_THROW(checkStoredGroup(group, exe16, 100));
    EXPECT_THROW(checkStoredGroup(group, exe16, 99), OrvikError);
    group.streamEnd[0] = -1;
    EXPECT_THROW(checkStoredGroup(group, exe16, 100), OrvikError);
    // Stream ends of a many-stream codec must not go down.
    const Codec& null = *codecById(9);
    // The last stream would run from 10 to 5 and have a negative length.
    group.streamEnd[0] = 0;
    group.streamEnd[1] = 10;
    group.streamEnd[2] = 5;
    EXPECT_THROW(checkStoredGroup(group, null, 100), OrvikError);
}
