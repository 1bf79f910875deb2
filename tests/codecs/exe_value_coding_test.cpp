/*
 * Checks the codings of immediates and call targets in both directions. An immediate is coded
 * against the one before it, so encoder and decoder each carry a last value, and the two must stay
 * in step. A call target needs no such state.
 */
#include <gtest/gtest.h>

#include "codecs/exe_value_coding.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ImmediateCase {
    const char* form;
    uint32_t value;
    uint32_t last;
    Bytes bytes;
};

// Values from -32 to 31 become 160 plus the value, so 5 gives 165. Next comes 224 plus the
// difference from last: 1000 - 990 gives 234. If both are multiples of four, 96 plus a quarter of
// the difference: -100 gives 71. Otherwise hex digit k, from the top, becomes 32 * k + 1 + digit.
const ImmediateCase immediateCases[] = {
    {"small value", 5, 0x12345678, {165}},
    {"small value, lowest", uint32_t(-32), 0, {128}},
    {"small value, highest", 31, 0, {191}},
    {"small value wins over a small difference", 31, 30, {191}},
    {"difference up", 1000, 990, {234}},
    {"difference down", 1000, 1031, {193}},
    {"difference across the sign bit", 0x80000000u, 0x7FFFFFF0u, {240}},
    {"difference of multiples of four", 4000, 4100, {71}},
    {"difference of multiples of four, highest", 4124, 4000, {127}},
    {"difference of four outside the range", 4128, 4000, {1, 33, 65, 97, 129 + 1, 161, 193 + 2, 225}},
    {"not both multiples of four", 4001, 4101, {1, 33, 65, 97, 129, 161 + 15, 193 + 10, 225 + 1}},
    {"eight digits", 0x12345678, 0, {2, 35, 68, 101, 134, 167, 200, 233}},
    {"eight digits of all ones but one", 0xFFFFFFDF, 0x100, {16, 48, 80, 112, 144, 176, 206, 240}},
};

TEST(ExeValueCodingTest, ImmediateTakesTheFirstFormThatFits) {
    for (const ImmediateCase& c : immediateCases) {
        Bytes out;
        uint32_t last = c.last;
        encodeImmediate(c.value, last, out);
        EXPECT_EQ(out, c.bytes) << c.form;
        EXPECT_EQ(last, c.value) << c.form;

        uint32_t decoderLast = c.last;
        ExeStreamCursor in(out.data(), out.data() + out.size());
        EXPECT_EQ(decodeImmediate(in, decoderLast), c.value) << c.form;
        EXPECT_EQ(decoderLast, c.value) << c.form;
        EXPECT_TRUE(in.atEnd()) << c.form;
    }
}

TEST(ExeValueCodingTest, ImmediateFirstBytesOutsideTheFormsAreDamage) {
    // The eight-digit form starts with 1 to 16 and the one-byte forms lie from 64 up, which leaves
    // 0 and 17 to 63 without a meaning.
    for (uint8_t first : {uint8_t(0), uint8_t(17), uint8_t(63)}) {
        Bytes bytes = {first};
        ExeStreamCursor in(bytes.data(), bytes.data() + 1);
        uint32_t last = 0;
        EXPECT_ANY_THROW(decodeImmediate(in, last)) << int(first);
    }
    // Three of the eight digits, so the decoder must stop at the end of the stream.
    Bytes truncated = {2, 35, 68};
    ExeStreamCursor in(truncated.data(), truncated.data() + truncated.size());
    uint32_t last = 0;
    EXPECT_ANY_THROW(decodeImmediate(in, last));
}

TEST(ExeValueCodingTest, CallTargetKeepsTwoBytesAndFourTaggedNibbles) {
    for (uint32_t target : {0u, 0x12345678u, 0xFFFFFFFFu, 0x00401000u}) {
        Bytes out;
        encodeCallTarget(target, out);
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(out[0], target >> 24);
        EXPECT_EQ(out[1], (target >> 16) & 255);
        // The tag in the upper half names the nibble's place: 1, 5, 9 and 13 for the four digits
        // from high to low.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 + k] >> 4, 1 + 4 * k) << target;
        ExeStreamCursor in(out.data(), out.data() + out.size());
        EXPECT_EQ(decodeCallTarget(in), target);
    }
    Bytes out;
    encodeCallTarget(0x12345678, out);
    EXPECT_EQ(out, (Bytes{0x12, 0x34, 0x15, 0x56, 0x97, 0xD8}));
}

}  // namespace
