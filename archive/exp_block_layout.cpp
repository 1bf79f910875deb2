/*
 * Turns one in-memory member into a compressed block and back, group by group. On writing, a
 * group's codec transforms its bytes into one buffer, the group header goes out, and the buffer's
 * streams follow, raw in mode 0 and through the ExpStreamCoder otherwise. Reading runs the same
 * steps backwards and ends with the codec's inverse transform. The groups, their count and
 * codecParams are globals: the writers need them filled beforehand, while reading a block replaces
 * them with the stored values.
 */
#include "archive/exp_block_layout.h"

#include <algorithm>
#include <vector>

#include "archive/archive_file.h"
#include "archive/archive_format.h"
#include "archive/block_layout.h"
#include "archive/exp_stream_coder.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/progress_bar.h"
#include "base/temp_file_registry.h"
#include "archive/thread_coding.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"

namespace {

// Erases the progress line however the group ends, so an error starts on a clean line.
// A worker of a parallel run draws none: it adds its bytes to the command's shared
// progress, when there is one, and stops there once the command is cancelled.
class ProgressLine {
public:
    // The shared progress is tested first, so a thread that has one uses it whatever
    // threadProgressShown() says; number and count then go unused.
    ProgressLine(int64_t total, int number, int count)
        : bar(threadWorkProgress() != nullptr ? ProgressBar(total, *threadWorkProgress(), true)
              : threadProgressShown()         ? ProgressBar(total, number, count)
                                              : ProgressBar(total, number, count, nullptr)) {}
    ~ProgressLine() { bar.erase(); }
    ProgressBar bar;
};

// Where stream j lies in the codec output; a single-stream codec keeps its length in
// streamEnd[0].
struct StreamSpan {
    int32_t start;
    int32_t length;
};

// A codec with streamCount() 0 still has one stream, so loops over the streams run once for it.
int streamsOf(const Codec& codec) { return std::max(codec.streamCount(), 1); }

// For the other codecs streamEnd holds boundaries, the first being the start of stream 0: with {0,
// 100, 250}, stream 1 starts at 100 and is 150 bytes long.
StreamSpan streamSpan(const CodecGroup& group, const Codec& codec, int j) {
    if (codec.streamCount() == 0) return {0, group.streamEnd[0]};
    return {group.streamEnd[j], group.streamEnd[j + 1] - group.streamEnd[j]};
}

// The last boundary is the total in both layouts: streamEnd[0] for a streamCount() of 0,
// streamEnd[3] for three streams.
int32_t streamTotal(const CodecGroup& group, const Codec& codec) {
    return group.streamEnd[std::max(codec.streamCount(), 0)];
}

ExpStreamSettings streamSettings(const CodecGroup& group, int j, const BlockEngine& engine) {
    return {engine.windowLog, engine.scanDepth, group.streamMode[j], group.streamTag[j]};
}

// The codec's reset has to come before encodeBuffer, and the header after it, because the header
// stores the stream ends that the transform produced.
void encodeExpGroup(std::span<const uint8_t> file, CodecGroup& group, DiskFile& scratch, int number,
                    int count, const BlockEngine& engine, const CodecTable& table, ExpStreamCoder& coder) {
    const Codec& codec = codecForContent(table, group.codecId);
    codec.reset(group);
    const std::vector<uint8_t> streams = codec.encodeBuffer(file, group);
    if (streamTotal(group, codec) < 0 || size_t(streamTotal(group, codec)) > streams.size())
        raiseError("codec output shorter than its stream ends");
    writeGroupHeader(scratch, group, codec);
    ProgressLine progress(streamTotal(group, codec), number, count);
    for (int j = 0; j < streamsOf(codec); ++j) {
        const StreamSpan span = streamSpan(group, codec, j);
        // An empty stream leaves nothing in the block. The decoder skips it by the same test on
        // the stored ends, which keeps both sides in step.
        if (span.length <= 0) continue;
        if (group.streamMode[j] == 0)
            scratch.write(streams.data() + span.start, size_t(span.length));
        else
            coder.encode(streams.data() + span.start, span.length, streamSettings(group, j, engine), scratch,
                         progress.bar);
    }
}

void decodeExpGroup(std::span<uint8_t> target, CodecGroup& group, DiskFile& file, int number, int count,
                    const BlockEngine& engine, ExpStreamCoder& coder) {
    const Codec& codec = readGroupHeader(file, group);
    // Comes before any use of the stored stream ends: they size the buffer below and place each
    // stream in it.
    checkStoredGroup(group, codec, uint32_t(target.size()));
    // The modes are the ones reset gives; the tags are the stored ones.
    uint8_t storedTags[32];
    std::copy(std::begin(group.streamTag), std::end(group.streamTag), storedTags);
    // Reset may replace the tags just read from the header, so they are saved before it and put
    // back after it, for the streams in use only.
    codec.reset(group);
    std::copy(storedTags, storedTags + streamsOf(codec), group.streamTag);
    std::vector<uint8_t> streams(size_t(streamTotal(group, codec)));
    ProgressLine progress(streamTotal(group, codec), number, count);
    for (int j = 0; j < streamsOf(codec); ++j) {
        const StreamSpan span = streamSpan(group, codec, j);
        if (span.length <= 0) continue;
        if (group.streamMode[j] == 0)
            file.read(streams.data() + span.start, size_t(span.length));
        else
            coder.decode(streams.data() + span.start, span.length, streamSettings(group, j, engine), file,
                         progress.bar);
    }
    // The inverse transform takes all streams at once, laid out as encodeBuffer returned them, so
    // it waits until the last one is read.
    codec.decodeBuffer(streams, target, group);
}

}  // namespace

void writeExpBlockBody(std::span<const uint8_t> file, DiskFile& out, ArchiveEntry& entry, const BlockEngine& engine,
                       const CodecTable& table, ExpStreamCoder& coder) {
    const int64_t start = out.tell();
    writeBlockHeader(out, engine);
    for (int i = 0; i < codecGroupCount; ++i)
        encodeExpGroup(file, codecGroups[i], out, i + 1, codecGroupCount, engine, table, coder);
    // Measured from start, so out need not be at 0. The length later goes into a 32-bit chunk
    // header field, hence the limit.
    const uint64_t payload = uint64_t(out.tell() - start);
    if (payload > UINT32_MAX) raiseError("compressed block larger than 4 GiB");
    entry.packedSize = payload;
    entry.crc32 = crc32Of(file.data(), file.size());
}

// The entry precedes the block but holds its size and CRC-32, known only after coding. An error
// while coding therefore leaves the archive without a partial member.
void writeExpFileBlock(std::span<const uint8_t> file, ArchiveFile& archive, ArchiveEntry& entry,
                       const BlockEngine& engine, const CodecTable& table, ExpStreamCoder& coder) {
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    writeExpBlockBody(file, scratch, entry, engine, table, coder);
    archive.writeEntry(entry);
    writeChunkHeader(archive.file, ChunkHeader{uint8_t(ChunkKind::Block), blockCheckByte, uint32_t(entry.packedSize)});
    scratch.seek(0);
    copyBytes(scratch, archive.file, int64_t(entry.packedSize));
    scratch.close();
}

void readExpFileBlock(ArchiveFile& archive, std::span<uint8_t> target, const ArchiveEntry& entry,
                      ExpStreamCoder& coder) {
    if (!archive.findChunk(ChunkKind::Block)) raiseError("compressed block not found");
    if (target.size() != entry.size) raiseError("extraction buffer does not match the member");
    DiskFile& file = archive.file;
    // Besides returning the engine, this sets codecParams and codecGroupCount, which the group
    // loop depends on.
    const BlockEngine engine = readBlockHeader(file);
    readExpBlockGroups(file, target, engine, coder);
}

// Groups must be read in stored order, since each header starts where the streams of the group
// before it end.
void readExpBlockGroups(DiskFile& file, std::span<uint8_t> target, const BlockEngine& engine, ExpStreamCoder& coder) {
    for (int i = 0; i < codecGroupCount; ++i)
        decodeExpGroup(target, codecGroups[i], file, i + 1, codecGroupCount, engine, coder);
}
