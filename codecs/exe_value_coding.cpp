/*
 * Codes call targets in six bytes and immediates in one or eight. The first byte of an immediate
 * alone tells its form. Encoder and decoder must handle the same values in the same order, because
 * last carries over from call to call.
 */
#include "codecs/exe_value_coding.h"

void encodeCallTarget(uint32_t target, std::vector<uint8_t>& out) {
    out.push_back(uint8_t(target >> 24));
    out.push_back(uint8_t(target >> 16));
    // The tags 1, 5, 9 and D keep the four nibble positions in separate byte ranges: 0x00401234
    // becomes 00 40 11 52 93 D4.
    out.push_back(uint8_t(0x10 | ((target >> 12) & 15)));
    out.push_back(uint8_t(0x50 | ((target >> 8) & 15)));
    out.push_back(uint8_t(0x90 | ((target >> 4) & 15)));
    out.push_back(uint8_t(0xD0 | (target & 15)));
}

uint32_t decodeCallTarget(ExeStreamCursor& in) {
    uint32_t target = uint32_t(in.next()) << 24;
    target |= uint32_t(in.next()) << 16;
    for (int shift = 12; shift >= 0; shift -= 4) target |= uint32_t(in.next() & 15) << shift;
    return target;
}

namespace {

bool fitsSmall(int32_t v) { return v >= -32 && v <= 31; }

}  // namespace

void encodeImmediate(uint32_t value, uint32_t& last, std::vector<uint8_t>& out) {
    // Differences wrap at 32 bits, as the decoder's additions do.
    const int32_t v = int32_t(value);
    const int32_t delta = int32_t(value - last);
    // Each form owns a range of first bytes: small values 128..191, small differences 192..255,
    // differences in fours 64..127, nibbles 1..16. After 0x1000, the value 0x1008 gives 8 + 224 =
    // 232, and 0x1050 gives 20 + 96 = 116.
    if (fitsSmall(v)) {
        out.push_back(uint8_t(v + 160));
    } else if (fitsSmall(delta)) {
        out.push_back(uint8_t(delta + 224));
    } else if ((value & 3) == 0 && (last & 3) == 0 && fitsSmall(delta >> 2)) {
        out.push_back(uint8_t((delta >> 2) + 96));
    } else {
        for (int i = 0; i < 8; ++i)
            out.push_back(uint8_t(((value >> (28 - 4 * i)) & 15) + 1 + 32 * i));
    }
    last = value;
}

uint32_t decodeImmediate(ExeStreamCursor& in, uint32_t& last) {
    const uint8_t first = in.next();
    uint32_t value;
    if (first >= 192) {
        value = last + uint32_t(int32_t(first) - 224);
    } else if (first >= 128) {
        value = uint32_t(int32_t(first) - 160);
    } else if (first >= 64) {
        value = last + uint32_t((int32_t(first) - 96) * 4);
    } else if (first >= 1 && first <= 16) {
        value = uint32_t(first - 1);
        for (int i = 1; i < 8; ++i) value = (value << 4) | ((in.next() - 1 - 32 * i) & 15);
    } else {
        // First bytes 0 and 17..63 belong to no form.
        raiseDamagedExeStreams();
    }
    last = value;
    return value;
}
