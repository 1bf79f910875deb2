/*
 * Codes each segment's 16-bit words as differences split into two byte planes, and rebuilds them.
 * Every segment starts again from a previous word of 0 and fills exactly its own length, so p is
 * the sum of the earlier segment lengths in both directions. Decoding therefore needs the same
 * segment lengths in the same order as encoding.
 */
#include "codecs/word_delta_codec.h"

#include "codecs/plain_codecs.h"

namespace {

// Segment of length words*2 (+1 when odd): output bytes p..p+words-1 hold the high bytes
// of the differences, p+words.. the low bytes, and an odd last byte comes last.
template <class In, class Out>
void encodeSegment(const In& in, int64_t offset, int64_t length, const Out& out, int64_t p) {
    // A length of 5 gives 2 words: high bytes at p and p+1, low bytes at p+2 and p+3, the odd byte
    // at p+4.
    const int64_t words = length / 2;
    unsigned previous = 0;
    for (int64_t k = 0; k < words; ++k) {
        unsigned word = in.get(offset + 2 * k) | unsigned(in.get(offset + 2 * k + 1)) << 8;
        // Differences wrap modulo 65536, so a fall from 0x0100 to 0x00FF is stored as 0xFFFF.
        unsigned delta = (word - previous) & 0xFFFF;
        previous = word;
        out.put(p + k, uint8_t(delta >> 8));
        out.put(p + words + k, uint8_t(delta));
    }
    if (length % 2 != 0) out.put(p + 2 * words, in.get(offset + length - 1));
}

template <class In, class Out>
void decodeSegment(const In& in, int64_t p, int64_t length, const Out& out, int64_t offset) {
    const int64_t words = length / 2;
    unsigned previous = 0;
    for (int64_t k = 0; k < words; ++k) {
        // The mask undoes the wrap: 0x0100 + 0xFFFF is 0x100FF, which leaves 0x00FF.
        unsigned word = (previous + 256u * in.get(p + k) + in.get(p + words + k)) & 0xFFFF;
        previous = word;
        out.put(offset + 2 * k, uint8_t(word));
        out.put(offset + 2 * k + 1, uint8_t(word >> 8));
    }
    if (length % 2 != 0) out.put(offset + length - 1, in.get(p + 2 * words));
}

}  // namespace

void WordDeltaCodec::reset(CodecGroup& group) const { resetSingleStream(group, 4, 3); }

void WordDeltaCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    const int32_t total = groupInputLength(group);
    int64_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        encodeSegment(StoreBytes{source}, group.segmentOffset[i], group.segmentLength[i],
                      StoreBytes{output}, p);
        p += group.segmentLength[i];
    }
    group.streamEnd[0] = total;
}

void WordDeltaCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    checkSingleStream(group, INT32_MAX);
    int64_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        decodeSegment(StoreBytes{source}, p, group.segmentLength[i], StoreBytes{output},
                      group.segmentOffset[i]);
        p += group.segmentLength[i];
    }
}
