// The block header and the group headers, as both programs store them.
#include <algorithm>
#include <vector>

#include "archive/block_layout.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"

namespace {

// A codec that reports no streams still gets one mode byte, and a tag if that mode is not 0, so
// the writer and the reader run their mode loops at least once.
int streamsOf(const Codec& codec) { return std::max(codec.streamCount(), 1); }

// Low byte first; going through uint32_t keeps the shifts on an unsigned value, so -2 is stored as
// FE FF FF FF.
void putInt32(std::vector<uint8_t>& out, int32_t value) {
    uint32_t v = uint32_t(value);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

void readInt32Array(DiskFile& file, int32_t* values, int count) {
    std::vector<uint8_t> bytes(size_t(count) * 4);
    // With a count of 0 there is nothing to read, and data() of an empty vector need not point
    // anywhere.
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    for (int i = 0; i < count; ++i)
        values[i] = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                            uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
}

}  // namespace

// The reader finds a field only by walking this same order, so a change here needs its twin in
// readGroupHeader. One segment without an address, two streams and the modes 1 and 0 take 2 + 4 +
// 4 + 12 + 2 + 1 = 25 bytes.
std::vector<uint8_t> groupHeaderBytes(const CodecGroup& group, const Codec& codec) {
    std::vector<uint8_t> header;
    header.push_back(codec.id());
    header.push_back(group.segmentCount);
    for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentOffset[i]);
    // No flag marks the addresses: the reader learns from the codec id whether they are there.
    if (codec.usesSegmentAddresses())
        for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentAddress[i]);
    for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentLength[i]);
    int streams = codec.streamCount();
    for (int i = 0; i <= streams; ++i) putInt32(header, group.streamEnd[i]);
    for (int i = 0; i < streamsOf(codec); ++i) header.push_back(group.streamMode[i]);
    for (int i = 0; i < streamsOf(codec); ++i)
        if (group.streamMode[i] != 0) header.push_back(group.streamTag[i]);
    return header;
}

void writeGroupHeader(DiskFile& file, const CodecGroup& group, const Codec& codec) {
    std::vector<uint8_t> header = groupHeaderBytes(group, codec);
    file.write(header.data(), header.size());
}

// The id comes first because its codec decides whether addresses follow and how many stream ends
// there are. Segments and ends are returned as stored; decodeGroup passes them to checkStoredGroup
// before it uses them.
const Codec& readGroupHeader(DiskFile& file, CodecGroup& group) {
    group.codecId = file.readByte();
    const Codec& codec = codecForStoredId(group.codecId);
    group.segmentCount = file.readByte();
    readInt32Array(file, group.segmentOffset, group.segmentCount);
    if (codec.usesSegmentAddresses()) readInt32Array(file, group.segmentAddress, group.segmentCount);
    readInt32Array(file, group.segmentLength, group.segmentCount);
    int streams = codec.streamCount();
    // Tested before the count sizes the read into streamEnd, which takes one value more than there
    // are streams.
    if (streams < 0 || streams > maxCodecStreams) raiseError("damaged archive: bad stream count");
    readInt32Array(file, group.streamEnd, streams + 1);
    for (int i = 0; i < streamsOf(codec); ++i) group.streamMode[i] = file.readByte();
    for (int i = 0; i < streamsOf(codec); ++i)
        if (group.streamMode[i] != 0) group.streamTag[i] = file.readByte();
    return codec;
}

void writeBlockHeader(DiskFile& file, const BlockEngine& engine) {
    uint8_t header[8];
    size_t length = 0;
    if (isOrvikExp()) {
        header[length++] = engine.windowLog;
        header[length++] = engine.scanDepth;
    } else {
        header[length++] = uint8_t(engine.memoryMb >> 8);
        header[length++] = uint8_t(engine.memoryMb);
        // Stored less 2 so that an order of 256 still fits a byte: memoryMb 256 with order 32
        // gives 01 00 1E.
        header[length++] = uint8_t(engine.order - 2);
    }
    for (int k = 0; k < 4; ++k) header[length++] = uint8_t(codecParams >> (8 * k));
    header[length++] = uint8_t(codecGroupCount);
    file.write(header, length);
}

BlockEngine readBlockHeader(DiskFile& file) {
    BlockEngine engine;
    uint8_t header[8];
    const size_t engineBytes = isOrvikExp() ? 2 : 3;
    file.read(header, engineBytes + 5);
    // Writers clip the engine values; anything else is damage, and must not size the model.
    if (isOrvikExp()) {
        if (header[0] < 20 || header[0] > 24 || header[1] > 32) raiseError("damaged archive: bad block header");
        engine.windowLog = header[0];
        engine.scanDepth = header[1];
    } else {
        unsigned memoryMb = unsigned(header[0]) << 8 | header[1];
        unsigned order = unsigned(header[2]) + 2;
        // The order needs no lower test, as the added 2 is already its minimum; a stored 255 would
        // give 257 and is refused.
        if (memoryMb < 1 || memoryMb > 1024 || order > 256) raiseError("damaged archive: bad block header");
        engine.memoryMb = uint16_t(memoryMb);
        engine.order = uint16_t(order);
    }
    const uint8_t* rest = header + engineBytes;
    codecParams = uint32_t(rest[0]) | uint32_t(rest[1]) << 8 | uint32_t(rest[2]) << 16 | uint32_t(rest[3]) << 24;
    codecGroupCount = rest[4];
    return engine;
}

