#include "archive/block_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/archive_format.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/progress_bar.h"
#include "base/source_page_check.h"
#include "base/temp_file_registry.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "ppmii/stream_coder.h"

namespace {

// A PagedStore over its own scratch file, deleted when the scratch goes away.
class ScratchStore {
public:
    ScratchStore() {
        file.createTemp(tempFileRegistry);
        store = new PagedStore(file);
    }
    ~ScratchStore() {
        delete store;
        file.close();
    }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;
    PagedStore& operator*() { return *store; }

private:
    DiskFile file;
    PagedStore* store = nullptr;
};

// Erases the progress line however the group ends, so an error starts on a clean line.
class ProgressLine {
public:
    ProgressLine(int64_t total, int number, int count) : bar(total, number, count) {}
    ~ProgressLine() { bar.erase(); }
    ProgressBar bar;
};

int streamsOf(const Codec& codec) { return std::max(codec.streamCount(), 1); }

// Start and length of stream j; a single-stream codec keeps its length in streamEnd[0].
int32_t streamStart(const CodecGroup& group, const Codec& codec, int j) {
    return codec.streamCount() == 0 ? 0 : group.streamEnd[j];
}
int32_t streamLength(const CodecGroup& group, const Codec& codec, int j) {
    return codec.streamCount() == 0 ? group.streamEnd[0] : group.streamEnd[j + 1] - group.streamEnd[j];
}
int64_t streamTotal(const CodecGroup& group, const Codec& codec) {
    return group.streamEnd[std::max(codec.streamCount(), 0)];
}

void putInt32(std::vector<uint8_t>& out, int32_t value) {
    uint32_t v = uint32_t(value);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

void readInt32Array(DiskFile& file, int32_t* values, int count) {
    std::vector<uint8_t> bytes(size_t(count) * 4);
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    for (int i = 0; i < count; ++i)
        values[i] = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                            uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
}

// CRC-32 of the first length bytes of a store, one page run at a time.
uint32_t storeCrc32(PagedStore& store, uint64_t length) {
    uint32_t state = crc32Start;
    for (uint64_t done = 0; done < length;) {
        int32_t position = int32_t(done);
        uint64_t run = std::min<uint64_t>(length - done, uint64_t(PagedStore::pageSize - (position & (PagedStore::pageSize - 1))));
        state = crc32Update(state, store.readPtr(position), size_t(run));
        done += run;
    }
    return crc32Finish(state);
}

}  // namespace

void writeGroupHeader(DiskFile& file, const CodecGroup& group, const Codec& codec) {
    std::vector<uint8_t> header;
    header.push_back(codec.id());
    header.push_back(group.segmentCount);
    for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentOffset[i]);
    if (codec.usesSegmentAddresses())
        for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentAddress[i]);
    for (int i = 0; i < group.segmentCount; ++i) putInt32(header, group.segmentLength[i]);
    int streams = codec.streamCount();
    for (int i = 0; i <= streams; ++i) putInt32(header, group.streamEnd[i]);
    for (int i = 0; i < streamsOf(codec); ++i) header.push_back(group.streamMode[i]);
    for (int i = 0; i < streamsOf(codec); ++i)
        if (group.streamMode[i] != 0) header.push_back(group.streamTag[i]);
    file.write(header.data(), header.size());
}

const Codec& readGroupHeader(DiskFile& file, CodecGroup& group) {
    group.codecId = file.readByte();
    const Codec& codec = codecForStoredId(group.codecId);
    group.segmentCount = file.readByte();
    readInt32Array(file, group.segmentOffset, group.segmentCount);
    if (codec.usesSegmentAddresses()) readInt32Array(file, group.segmentAddress, group.segmentCount);
    readInt32Array(file, group.segmentLength, group.segmentCount);
    int streams = codec.streamCount();
    if (streams < 0 || streams > maxCodecStreams) raiseError("damaged archive: bad stream count");
    readInt32Array(file, group.streamEnd, streams + 1);
    for (int i = 0; i < streamsOf(codec); ++i) group.streamMode[i] = file.readByte();
    for (int i = 0; i < streamsOf(codec); ++i)
        if (group.streamMode[i] != 0) group.streamTag[i] = file.readByte();
    return codec;
}

void encodeGroup(PagedStore& source, CodecGroup& group, DiskFile& file, int number, int count) {
    const Codec& codec = codecForContent(settings.codecTable, group.codecId);
    ScratchStore scratch;
    codec.reset(group);
    codec.encode(source, *scratch, group);
    writeGroupHeader(file, group, codec);
    ProgressLine progress(streamTotal(group, codec), number, count);
    for (int j = 0; j < streamsOf(codec); ++j)
        encodeStream(*scratch, streamStart(group, codec, j), streamLength(group, codec, j), group, j, file,
                     progress.bar);
}

void decodeGroup(PagedStore& target, CodecGroup& group, DiskFile& file, int number, int count,
                 uint32_t fileLength) {
    const Codec& codec = readGroupHeader(file, group);
    checkStoredGroup(group, codec, fileLength);
    // The modes are the ones reset gives; the tags are the stored ones.
    uint8_t storedTags[32];
    std::copy(std::begin(group.streamTag), std::end(group.streamTag), storedTags);
    codec.reset(group);
    std::copy(storedTags, storedTags + streamsOf(codec), group.streamTag);
    ProgressLine progress(streamTotal(group, codec), number, count);
    ScratchStore scratch;
    for (int j = 0; j < streamsOf(codec); ++j)
        decodeStream(*scratch, streamStart(group, codec, j), streamLength(group, codec, j), group, j, file,
                     progress.bar);
    codec.decode(*scratch, target, group);
}

void writeBlockHeader(DiskFile& file) {
    uint8_t header[8];
    size_t length = 0;
    if (isOrvikExp()) {
        header[length++] = settings.windowLog;
        header[length++] = settings.scanDepth;
    } else {
        header[length++] = uint8_t(settings.memoryMb >> 8);
        header[length++] = uint8_t(settings.memoryMb);
        header[length++] = uint8_t(settings.order - 2);
    }
    for (int k = 0; k < 4; ++k) header[length++] = uint8_t(codecParams >> (8 * k));
    header[length++] = uint8_t(codecGroupCount);
    file.write(header, length);
}

void readBlockHeader(DiskFile& file) {
    uint8_t header[8];
    const size_t engineBytes = isOrvikExp() ? 2 : 3;
    file.read(header, engineBytes + 5);
    // Writers clip the engine values; anything else is damage, and must not size the model.
    if (isOrvikExp()) {
        if (header[0] < 20 || header[0] > 24 || header[1] > 32) raiseError("damaged archive: bad block header");
        settings.windowLog = header[0];
        settings.scanDepth = header[1];
    } else {
        unsigned memoryMb = unsigned(header[0]) << 8 | header[1];
        unsigned order = unsigned(header[2]) + 2;
        if (memoryMb < 1 || memoryMb > 1024 || order > 256) raiseError("damaged archive: bad block header");
        settings.memoryMb = uint16_t(memoryMb);
        settings.order = uint16_t(order);
    }
    const uint8_t* rest = header + engineBytes;
    codecParams = uint32_t(rest[0]) | uint32_t(rest[1]) << 8 | uint32_t(rest[2]) << 16 | uint32_t(rest[3]) << 24;
    codecGroupCount = rest[4];
}

void writeFileBlock(PagedStore& source, ArchiveFile& archive, ArchiveEntry& entry, SourcePageCheck* check) {
    DiskFile& file = archive.file;
    int64_t entryPosition = file.tell();
    entry.packedSize = 0;
    entry.crc32 = 0;
    archive.writeEntry(entry);
    int64_t headerPosition = file.tell();
    uint8_t reserved[chunkHeaderSize] = {};
    file.write(reserved, sizeof reserved);
    int64_t blockStart = file.tell();

    writeBlockHeader(file);
    for (int i = 0; i < codecGroupCount; ++i) encodeGroup(source, codecGroups[i], file, i + 1, codecGroupCount);

    int64_t blockEnd = file.tell();
    entry.packedSize = uint64_t(blockEnd - blockStart);
    entry.crc32 = check != nullptr ? check->crc32(source) : storeCrc32(source, entry.size);
    file.seek(entryPosition);
    archive.writeEntry(entry);
    file.seek(headerPosition);
    writeChunkHeader(file, ChunkHeader{uint8_t(ChunkKind::Block), blockCheckByte, uint32_t(entry.packedSize)});
    file.seek(blockEnd);
}

void readFileBlock(ArchiveFile& archive, PagedStore& target, const ArchiveEntry& entry) {
    if (!archive.findChunk(ChunkKind::Block)) raiseError("compressed block not found");
    DiskFile& file = archive.file;
    readBlockHeader(file);
    uint32_t fileLength = uint32_t(std::min<uint64_t>(entry.size, 0x7FFFFFFF));
    for (int i = 0; i < codecGroupCount; ++i)
        decodeGroup(target, codecGroups[i], file, i + 1, codecGroupCount, fileLength);
}
