/*
 * Codes the content of one member into a compressed block and restores it from there. When
 * writing, the block header goes out first, then each group is transformed into a scratch store
 * and its streams are coded from there through a context model, one group after another or spread
 * over a worker pool. Reading runs the same path backwards: header, streams into scratch, inverse
 * transform into the target. Both directions share codecGroups, codecGroupCount and codecParams,
 * which must be filled before writing and which reading overwrites.
 */
#include "archive/block_layout.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/archive_format.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/progress_bar.h"
#include "base/scratch_store.h"
#include "base/source_page_check.h"
#include "base/temp_file_registry.h"
#include "base/work_progress.h"
#include "base/worker_pool.h"
#include "archive/concurrent_block.h"
#include "archive/group_streams.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "ppmii/context_model.h"
#include "ppmii/stream_coder.h"

using namespace group_streams;

namespace {

// Erases the progress line however the group ends, so an error starts on a clean line.
class ProgressLine {
public:
    ProgressLine(int64_t total, int number, int count) : bar(total, number, count) {}
    ProgressLine(int64_t total, int number, int count, FILE* out) : bar(total, number, count, out) {}
    ProgressLine(int64_t total, WorkProgress& shared, bool counted) : bar(total, shared, counted) {}
    ~ProgressLine() { bar.erase(); }
    ProgressBar bar;
};

// The settings point at separatorFlags and do not copy it, so they are good only until the next
// codec reset rewrites that table; build them after the group's own reset.
ppmii::StreamSettings streamSettings(const CodecGroup& group, int j, const BlockEngine& engine) {
    return {group.streamMode[j], engine.order, engine.memoryMb, separatorFlags.data()};
}

// CRC-32 of the first length bytes of a store, one page run at a time.
uint32_t storeCrc32(PagedStore& store, uint64_t length) {
    uint32_t state = crc32Start;
    for (uint64_t done = 0; done < length;) {
        int32_t position = int32_t(done);
        // readPtr is used for bytes of one page only, so a run stops at the page end. A length of
        // two and a half pages gives two full runs and a half one.
        uint64_t run = std::min<uint64_t>(length - done, uint64_t(PagedStore::pageSize - (position & (PagedStore::pageSize - 1))));
        state = crc32Update(state, store.readPtr(position), size_t(run));
        done += run;
    }
    return crc32Finish(state);
}


}  // namespace


// Being thread_local, the model needs no lock, but its restored mark outlives a block, so whoever
// wants to read the mark must clear it first.
ppmii::ContextModel& threadModel() {
    thread_local std::unique_ptr<ppmii::ContextModel> model;
    if (!model) model = std::make_unique<ppmii::ContextModel>();
    return *model;
}

// Here group.codecId is looked up in the content table, whereas decodeGroup gets its codec from
// the id stored in the group header.
void encodeGroup(PagedStore& source, CodecGroup& group, DiskFile& file, int number, int count,
                 const CodecTable& table, const BlockEngine& engine, ppmii::ContextModel& model) {
    encodeGroupWith(source, group, codecForContent(table, group.codecId), file, number, count, engine, model);
}

void encodeGroupWith(PagedStore& source, CodecGroup& group, const Codec& codec, DiskFile& file, int number,
                     int count, const BlockEngine& engine, ppmii::ContextModel& model) {
    ScratchStore scratch;
    // The order matters: reset prepares the group, encode fills scratch, and only then is the
    // header taken from the group, because the decoder must see the stream ends and modes the
    // streams are really coded with.
    codec.reset(group);
    codec.encode(source, *scratch, group);
    writeGroupHeader(file, group, codec);
    // A trial (number 0) codes without a progress line; a worker reports to its command.
    WorkProgress* shared = threadWorkProgress();
    ProgressLine progress = shared != nullptr ? ProgressLine(streamTotal(group, codec), *shared, number > 0)
                            : number > 0 && threadProgressShown()
                                ? ProgressLine(streamTotal(group, codec), number, count)
                                : ProgressLine(streamTotal(group, codec), number, count, nullptr);
    // The streams follow each other in file without separators, so decodeGroup has to take them in
    // the same order.
    for (int j = 0; j < streamsOf(codec); ++j)
        ppmii::encodeStream(model, *scratch, streamStart(group, codec, j), streamLength(group, codec, j),
                            streamSettings(group, j, engine), file, progress.bar);
    progress.bar.finish();
}

void decodeGroup(PagedStore& target, CodecGroup& group, DiskFile& file, int number, int count,
                 uint32_t fileLength, const BlockEngine& engine, ppmii::ContextModel& model) {
    const Codec& codec = readGroupHeader(file, group);
    // Must come before reset, decode and the stream loop, which all work from the segments and
    // stream ends just read from the file.
    checkStoredGroup(group, codec, fileLength);
    // The modes are the ones reset gives; the tags are the stored ones.
    uint8_t storedTags[32];
    // reset overwrites the tags along with the modes, so the stored ones are set aside here and
    // put back after it.
    std::copy(std::begin(group.streamTag), std::end(group.streamTag), storedTags);
    codec.reset(group);
    std::copy(storedTags, storedTags + streamsOf(codec), group.streamTag);
    ProgressLine progress = threadProgressShown() ? ProgressLine(streamTotal(group, codec), number, count)
                                          : ProgressLine(streamTotal(group, codec), number, count, nullptr);
    ScratchStore scratch;
    // Every stream is restored before codec.decode runs, since the inverse transform works on the
    // whole scratch store.
    for (int j = 0; j < streamsOf(codec); ++j)
        ppmii::decodeStream(model, *scratch, streamStart(group, codec, j), streamLength(group, codec, j),
                            streamSettings(group, j, engine), file, progress.bar);
    // The transform's decoding can take as long as the streams; the bar is full only after it.
    codec.decode(*scratch, target, group);
    progress.bar.finish();
}

bool writeBlockBody(PagedStore& source, DiskFile& out, ArchiveEntry& entry, const BlockEngine& engine,
                    const CodecTable& table, SourcePageCheck* check) {
    int64_t blockStart = out.tell();
    writeBlockHeader(out, engine);
    ppmii::ContextModel& model = threadModel();
    // Cleared once for the block and not per group, so that in the loop below one restart in any
    // group is still visible at the end.
    model.restored = false;
    bool restored = false;
    if (WorkerPool* pool = threadStreamPool(); pool != nullptr) {
        restored = encodeGroupsConcurrently(source, out, table, engine, model, *pool);
    } else {
        for (int i = 0; i < codecGroupCount; ++i) {
            checkCancelled(threadWorkProgress());
            encodeGroup(source, codecGroups[i], out, i + 1, codecGroupCount, table, engine, model);
        }
        restored = model.restored;
    }
    // Counts everything from the block header to the last coded stream, but not the chunk header
    // that writeFileBlock puts in front.
    entry.packedSize = uint64_t(out.tell() - blockStart);
    entry.crc32 = check != nullptr ? check->crc32(source) : storeCrc32(source, entry.size);
    return restored;
}

// The sizes are known only after coding, so the entry is written twice at the same place. Both
// chunks must have the same length: the numbers have fixed widths, but the name may be shortened
// against the last listed entry, so no entry may be appended between the two calls.
bool writeFileBlock(PagedStore& source, ArchiveFile& archive, ArchiveEntry& entry, const BlockEngine& engine,
                    const CodecTable& table, SourcePageCheck* check) {
    DiskFile& file = archive.file;
    int64_t entryPosition = file.tell();
    entry.packedSize = 0;
    entry.crc32 = 0;
    archive.writeEntry(entry);
    int64_t headerPosition = file.tell();
    uint8_t reserved[chunkHeaderSize] = {};
    // Holds the place of the chunk header, whose length field needs the finished packedSize.
    file.write(reserved, sizeof reserved);

    bool restored = writeBlockBody(source, file, entry, engine, table, check);

    int64_t blockEnd = file.tell();
    file.seek(entryPosition);
    archive.writeEntry(entry);
    file.seek(headerPosition);
    writeChunkHeader(file, ChunkHeader{uint8_t(ChunkKind::Block), blockCheckByte, uint32_t(entry.packedSize)});
    // Back to the end of the block, so that the next chunk does not overwrite it.
    file.seek(blockEnd);
    return restored;
}

void readFileBlock(ArchiveFile& archive, PagedStore& target, const ArchiveEntry& entry) {
    if (!archive.findChunk(ChunkKind::Block)) raiseError("compressed block not found");
    DiskFile& file = archive.file;
    const BlockEngine engine = readBlockHeader(file);
    // Segment offsets and lengths are 32-bit signed, so the bound is capped at their largest
    // value: a member of 5 GiB gets 2147483647.
    uint32_t fileLength = uint32_t(std::min<uint64_t>(entry.size, 0x7FFFFFFF));
    ppmii::ContextModel& model = threadModel();
    // codecGroupCount is valid here only because readBlockHeader has just set it. Each group
    // header starts where the streams of the group before ended, so groups cannot be skipped or
    // reordered.
    for (int i = 0; i < codecGroupCount; ++i)
        decodeGroup(target, codecGroups[i], file, i + 1, codecGroupCount, fileLength, engine, model);
}
