/*
 * Gathers the segments of a group into one buffer, turns it into the executable streams, and on
 * the way back scatters the rebuilt bytes to the same segments. Encoding records the stream
 * boundaries in group.streamEnd and decoding cuts its input by them, so the group must keep them
 * in between. encode and decode work on paged stores, encodeBuffer and decodeBuffer on memory.
 * Both directions ask currentExeVariant() for the variant, which therefore has to be the same each
 * time.
 */
#include "codecs/exe_codec.h"

#include <algorithm>

#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"
#include "codecs/exe_instruction.h"
#include "codecs/exe_transform.h"
#include "codecs/plain_codecs.h"

namespace {

// Stream coding modes other than the default: 4 for the near branch records, 2 for the
// 32-bit displacements and addresses, 3 for the operand-size immediates.
constexpr int mode4Streams[] = {exeNearTargets};
// The + 1 entries are the streams of odd opcode bytes, because disp32Stream adds op & 1 to the
// base stream.
constexpr int mode2Streams[] = {exeDisp32, exeDisp32 + 1, exeAddress32, exeAddress32 + 1, exeFrameDisp32,
                                exeSibAddress32};
constexpr int mode3Streams[] = {exeMoveImmediate, exePushImmediate, exeOtherImmediate};

// Segment i of the group as an offset range; the caller has checked the group.
struct SegmentSpan {
    int32_t offset;
    int32_t length;
};

SegmentSpan segmentOf(const CodecGroup& group, int i) {
    return {group.segmentOffset[i], group.segmentLength[i]};
}

// Sums in 64 bits, so offset 2147483647 with length 1 gives 2147483648 and is rejected instead of
// wrapping. Empty segments pass.
void checkSegments(const CodecGroup& group) {
    for (int i = 0; i < group.segmentCount; ++i) {
        const int64_t offset = group.segmentOffset[i], length = group.segmentLength[i];
        if (offset < 0 || length < 0 || offset + length > INT32_MAX) raiseError("damaged executable group");
    }
}

// streamEnd[k] is where stream k starts and streamEnd[k + 1] where it ends, hence exeStreamCount +
// 1 entries. Leading sizes of 5, 0 and 3 give 0, 5, 5, 8, so an empty stream repeats its boundary.
void setStreamEnds(CodecGroup& group, const ExeStreams& streams) {
    int64_t end = 0;
    for (int k = 0; k < exeStreamCount; ++k) {
        group.streamEnd[k] = int32_t(end);
        end += int64_t(streams[k].size());
        // Checked after every addition, so the narrowing cast of the next round cannot lose bits.
        if (end > INT32_MAX) raiseError("executable group too large");
    }
    group.streamEnd[exeStreamCount] = int32_t(end);
}

// The streams as spans of a buffer that holds the codec output from position base on;
// streamEnd must ascend inside it.
std::array<std::span<const uint8_t>, exeStreamCount> streamSpans(std::span<const uint8_t> all, int64_t base,
                                                                  const CodecGroup& group) {
    std::array<std::span<const uint8_t>, exeStreamCount> spans;
    for (int k = 0; k < exeStreamCount; ++k) {
        // Boundaries are positions in the whole codec output, while the span begins at base: with
        // base 100, boundaries 100 and 140 select bytes 0 to 39. Equal boundaries are valid and
        // give an empty span.
        const int64_t begin = int64_t(group.streamEnd[k]) - base, end = int64_t(group.streamEnd[k + 1]) - base;
        if (begin < 0 || end < begin || end > int64_t(all.size())) raiseError("damaged executable group");
        spans[k] = all.subspan(size_t(begin), size_t(end - begin));
    }
    return spans;
}

std::vector<uint8_t> joinStreams(const ExeStreams& streams) {
    size_t total = 0;
    for (const auto& stream : streams) total += stream.size();
    std::vector<uint8_t> joined;
    joined.reserve(total);
    for (const auto& stream : streams) joined.insert(joined.end(), stream.begin(), stream.end());
    return joined;
}

}  // namespace

int ExeCodec::streamCount() const { return exeStreamCount; }

// Every stream first gets the default mode and the code tag; the lines after the loop override
// single streams and so have to follow it. exeDataBytes changes only its tag and keeps the default
// mode.
void ExeCodec::reset(CodecGroup& group) const {
    const bool exp = isOrvikExp();
    const uint8_t codeTag = exp ? presetTagForType(2) : 3;
    const uint8_t dataTag = exp ? presetTagForType(0) : 1;
    for (int k = 0; k < exeStreamCount; ++k) {
        group.streamMode[k] = defaultStreamMode();
        group.streamTag[k] = codeTag;
    }
    group.streamTag[exeDataBytes] = dataTag;
    for (int k : mode4Streams) group.streamMode[k] = 4;
    for (int k : mode2Streams) group.streamMode[k] = 2;
    for (int k : mode3Streams) group.streamMode[k] = 3;
    setSeparatorFlags(0);
}

void ExeCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    checkSegments(group);
    std::vector<uint8_t> input;
    input.reserve(size_t(groupInputLength(group)) + exeSpareBytes);  // the transform appends its spare bytes
    input.resize(size_t(groupInputLength(group)));
    size_t at = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        const SegmentSpan segment = segmentOf(group, i);
        source.readBlock(input.data() + at, segment.offset, segment.length);
        at += size_t(segment.length);
    }
    const ExeStreams streams = encodeExecutable(currentExeVariant(), std::move(input));
    // Must come before the writes, which use streamEnd as their output positions.
    setStreamEnds(group, streams);
    for (int k = 0; k < exeStreamCount; ++k)
        output.writeBlock(streams[k].data(), group.streamEnd[k], int32_t(streams[k].size()));
}

void ExeCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    checkSegments(group);
    // The outer boundaries give the range to read; the ones between are checked by streamSpans
    // against the bytes read.
    const int64_t first = group.streamEnd[0], last = group.streamEnd[exeStreamCount];
    if (first < 0 || last < first) raiseError("damaged executable group");
    std::vector<uint8_t> all(size_t(last - first));
    source.readBlock(all.data(), int32_t(first), int32_t(last - first));

    const std::vector<uint8_t> rebuilt =
        decodeExecutable(currentExeVariant(), streamSpans(all, first, group), groupInputLength(group));
    // Segments are refilled in the order in which encode joined them: with lengths 10 and 6, the
    // second takes rebuilt bytes 10 to 15.
    size_t at = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        const SegmentSpan segment = segmentOf(group, i);
        output.writeBlock(rebuilt.data() + at, segment.offset, segment.length);
        at += size_t(segment.length);
    }
}

std::vector<uint8_t> ExeCodec::encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const {
    checkSegments(group);
    std::vector<uint8_t> input;
    input.reserve(size_t(groupInputLength(group)) + exeSpareBytes);
    for (int i = 0; i < group.segmentCount; ++i) {
        const SegmentSpan segment = segmentOf(group, i);
        // checkSegments has ruled out negative values, so the casts to size_t cannot turn one into
        // a huge number.
        if (size_t(segment.offset) + size_t(segment.length) > source.size()) raiseError("damaged executable group");
        input.insert(input.end(), source.begin() + segment.offset, source.begin() + segment.offset + segment.length);
    }
    const ExeStreams streams = encodeExecutable(currentExeVariant(), std::move(input));
    setStreamEnds(group, streams);
    return joinStreams(streams);
}

void ExeCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                            CodecGroup& group) const {
    checkSegments(group);
    // All segments are checked against the output before decoding starts, so a bad one is reported
    // before any byte is written.
    for (int i = 0; i < group.segmentCount; ++i) {
        const SegmentSpan segment = segmentOf(group, i);
        if (size_t(segment.offset) + size_t(segment.length) > output.size()) raiseError("damaged executable group");
    }
    const std::vector<uint8_t> rebuilt =
        decodeExecutable(currentExeVariant(), streamSpans(streams, 0, group), groupInputLength(group));
    size_t at = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        const SegmentSpan segment = segmentOf(group, i);
        std::copy_n(rebuilt.begin() + ptrdiff_t(at), segment.length, output.begin() + segment.offset);
        at += size_t(segment.length);
    }
}
