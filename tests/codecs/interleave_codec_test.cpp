/*
 * Checks a codec that regroups each segment by columns: every step-th byte from the first, then
 * from the second, and so on. The step sits in the upper 16 bits of the global codecParams, so a
 * test sets it before it encodes or decodes. The group carries the segments in and the stream end
 * from the encoder to the decoder.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "codecs/codec_table.h"
#include "codecs/interleave_codec.h"
#include "codecs/scratch_store.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Codec& interleave() { return *codecById(4); }

// A linear congruential generator modulo 2^32 with a fixed seed, so each run sees the same bytes.
// The top byte is taken because the low bits of such a generator repeat after short periods.
Bytes pseudoRandom(size_t size) {
    Bytes bytes(size);
    uint32_t x = 99;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

}  // namespace

TEST(InterleaveCodecTest, StepThreeOverTenBytesWritesTheColumns) {
    codecParams = 3u << 16;
    Bytes file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CodecGroup group = groupOf({{0, 10}});
    Bytes stream = encodeThrough(interleave(), file, group);
    EXPECT_EQ(stream, (Bytes{0, 3, 6, 9, 1, 4, 7, 2, 5, 8}));
    EXPECT_EQ(group.streamTag[0], 4);
    EXPECT_EQ(decodeThrough(interleave(), stream, group, 10), file);
}

TEST(InterleaveCodecTest, EverySegmentIsRegroupedAtItsOwnOffset) {
    codecParams = 3u << 16;
    const Bytes file = pseudoRandom(40);
    // Columns start afresh in each segment: {0, 4} gives bytes 0, 3, then 1, then 2, while {10, 2}
    // is shorter than the step and keeps its order.
    CodecGroup group = groupOf({{30, 10}, {0, 4}, {10, 2}});
    Bytes stream = encodeThrough(interleave(), file, group);
    const Bytes expected = {file[30], file[33], file[36], file[39], file[31], file[34], file[37],
                            file[32], file[35], file[38], file[0],  file[3],  file[1],  file[2],
                            file[10], file[11]};
    EXPECT_EQ(stream, expected);
    Bytes rebuilt = decodeThrough(interleave(), stream, group, 40);
    for (auto [offset, length] : {std::pair{30, 10}, {0, 4}, {10, 2}})
        EXPECT_TRUE(std::equal(rebuilt.begin() + offset, rebuilt.begin() + offset + length,
                               file.begin() + offset));
    EXPECT_EQ(rebuilt[4], 0);
}

TEST(InterleaveCodecTest, RoundTripsAcrossStepsAndSizes) {
    // Tiny and huge steps, steps past the segment, and segments that need several memory
    // tiles of whole rows (step 3) or of whole columns (step 65,535).
    struct Case {
        unsigned step;
        int32_t length;
    };
    const Case cases[] = {{2, 1},           {3, 9000001},  {64, 100000}, {300, 1000001},
                          {65535, 5000000}, {65535, 60000}, {65535, 1}};
    for (const Case& c : cases) {
        codecParams = c.step << 16;
        const Bytes file = pseudoRandom(size_t(c.length) + 5);
        CodecGroup group = groupOf({{5, c.length}});
        Bytes stream = encodeThrough(interleave(), file, group);
        ASSERT_EQ(group.streamEnd[0], c.length);
        // Column j of record k comes from 5 + j + k * step.
        const int64_t rows = c.length / c.step;
        const int64_t rest = c.length % c.step;
        for (int64_t j : {int64_t(0), rest, int64_t(c.step) - 1}) {
            // A segment shorter than the step has only as many columns as bytes.
            if (j >= c.length) continue;
            // The first rest columns hold rows + 1 bytes, the others rows. Length 10 and step 3
            // give rows 3 and rest 1, so column 1 starts at 1 * 3 + 1 = 4 and column 2 at 2 * 3 +
            // 1 = 7.
            const int64_t start = j * rows + std::min(j, rest);
            EXPECT_EQ(stream[size_t(start)], file[size_t(5 + j)]) << c.step << " column " << j;
        }
        EXPECT_EQ(interleave().encodeBuffer(file, group), stream) << c.step;
        Bytes rebuilt = decodeThrough(interleave(), stream, group, c.length + 5);
        EXPECT_TRUE(std::equal(rebuilt.begin() + 5, rebuilt.end(), file.begin() + 5)) << c.step;
        Bytes inMemory(file.size(), 0);
        interleave().decodeBuffer(stream, inMemory, group);
        EXPECT_EQ(inMemory, rebuilt) << c.step;
    }
}

TEST(InterleaveCodecTest, StepZeroIsADamagedBlock) {
    codecParams = 0;
    CodecGroup group = groupOf({{0, 10}});
    // The stream end matches the segment length, so the zero step is the only thing wrong with
    // this group.
    group.streamEnd[0] = 10;
    EXPECT_THROW(decodeThrough(interleave(), Bytes(10), group, 10), OrvikError);
}
