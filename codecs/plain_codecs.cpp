/*
 * Joins the segments of a group into one stream and spreads them back, over paged stores or memory
 * buffers. Both directions walk the segments in index order with a running stream position, so
 * decoding needs the same segment lengths in the same order as encoding. The checks run before any
 * byte is copied, and the copy loops rely on them for their 32-bit positions and pointer
 * arithmetic.
 */
#include "codecs/plain_codecs.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"

// Also serves the interleave codec, so a change here reaches beyond the plain copies.
void resetSingleStream(CodecGroup& group, uint8_t orvikTag, uint8_t dataType) {
    group.streamMode[0] = defaultStreamMode();
    group.streamTag[0] = isOrvikExp() ? presetTagForType(dataType) : orvikTag;
    setSeparatorFlags(0);
}

int32_t groupInputLength(const CodecGroup& group) {
    // Summed in 64 bits, since segments that fit singly can together pass 2^31 - 1.
    int64_t total = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        // The offset is widened before the addition: offset 2147483640 with length 10 gives
        // 2147483650 and is refused instead of overflowing.
        if (group.segmentOffset[i] < 0 || group.segmentLength[i] < 0 ||
            int64_t(group.segmentOffset[i]) + group.segmentLength[i] > INT32_MAX)
            raiseError("damaged archive: bad group segment");
        total += group.segmentLength[i];
    }
    if (total > INT32_MAX) raiseError("codec group larger than 2 GiB");
    return int32_t(total);
}

void checkSingleStream(const CodecGroup& group, int64_t available) {
    const int32_t expected = groupInputLength(group);
    // The only stream begins at 0, so its end is also its length.
    if (group.streamEnd[0] != expected || expected > available)
        raiseError("damaged archive: stream length does not match its group");
}

void checkSegmentsInside(const CodecGroup& group, size_t targetSize) {
    // Called for its checks alone: it rules out negative values, which the casts to size_t below
    // would make huge.
    groupInputLength(group);
    // Empty segments are tested too: their offset may equal targetSize but not exceed it.
    for (int i = 0; i < group.segmentCount; ++i)
        if (size_t(group.segmentOffset[i]) + size_t(group.segmentLength[i]) > targetSize)
            raiseError("damaged archive: group segment outside the file");
}

void PlainCopyCodec::reset(CodecGroup& group) const { resetSingleStream(group, orvikTag_, dataType_); }

void PlainCopyCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    const int32_t total = groupInputLength(group);
    int32_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        output.copyFrom(p, source, group.segmentOffset[i], group.segmentLength[i]);
        p += group.segmentLength[i];
    }
    group.streamEnd[0] = total;
}

void PlainCopyCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    // With INT32_MAX as the limit, only the comparison with streamEnd[0] can fail here.
    checkSingleStream(group, INT32_MAX);
    int32_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        output.copyFrom(group.segmentOffset[i], source, p, group.segmentLength[i]);
        p += group.segmentLength[i];
    }
}

std::vector<uint8_t> PlainCopyCodec::encodeBuffer(std::span<const uint8_t> source,
                                                  CodecGroup& group) const {
    checkSegmentsInside(group, source.size());
    std::vector<uint8_t> out;
    out.reserve(size_t(groupInputLength(group)));
    for (int i = 0; i < group.segmentCount; ++i) {
        auto first = source.begin() + group.segmentOffset[i];
        out.insert(out.end(), first, first + group.segmentLength[i]);
    }
    group.streamEnd[0] = int32_t(out.size());
    return out;
}

void PlainCopyCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                                  CodecGroup& group) const {
    checkSegmentsInside(group, output.size());
    checkSingleStream(group, int64_t(streams.size()));
    size_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        const size_t length = size_t(group.segmentLength[i]);
        // An empty span may have a null data pointer, which memcpy does not accept even for zero
        // bytes.
        if (length > 0) std::memcpy(output.data() + group.segmentOffset[i], streams.data() + p, length);
        p += length;
    }
}
