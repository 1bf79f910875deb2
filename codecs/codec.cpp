/*
 * Runs a codec that works on paged stores over plain memory buffers: the bytes are copied into one
 * scratch store, encode or decode fills a second one, and the result is copied back. The group
 * gives the segments' places in the file and, through streamEnd, the length of the streams. encode
 * fills streamEnd, while decode needs it filled beforehand.
 */
#include "codecs/codec.h"

#include <algorithm>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/scratch_store.h"
#include "codecs/plain_codecs.h"

namespace {

constexpr size_t pieceSize = size_t(1) << 20;

// Positions are narrowed to int32_t, so at + count must stay within that range; 2.5 MiB goes as
// pieces of 1, 1 and 0.5 MiB, and a count of 0 makes no store call.
void storeBytes(PagedStore& store, int64_t at, const uint8_t* bytes, size_t count) {
    for (size_t done = 0; done < count; done += pieceSize) {
        const size_t piece = std::min(pieceSize, count - done);
        store.writeBlock(bytes + done, int32_t(at + int64_t(done)), int32_t(piece));
    }
}

void loadBytes(PagedStore& store, int64_t at, uint8_t* bytes, size_t count) {
    for (size_t done = 0; done < count; done += pieceSize) {
        const size_t piece = std::min(pieceSize, count - done);
        store.readBlock(bytes + done, int32_t(at + int64_t(done)), int32_t(piece));
    }
}

// streamEnd[N] closes the last of N streams, and with N = 0 the same index gives the single
// stream's length; the bound of 31 keeps it inside the 32 entries.
int32_t outputLength(const Codec& codec, const CodecGroup& group) {
    const int streams = codec.streamCount();
    if (streams < 0 || streams > maxCodecStreams) raiseError("bad stream count");
    return group.streamEnd[streams];
}

}  // namespace

std::vector<uint8_t> Codec::encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const {
    checkSegmentsInside(group, source.size());
    if (source.size() > size_t(INT32_MAX)) raiseError("file larger than 2 GiB");
    ScratchStore input;
    ScratchStore output;
    // A codec reads only its segments, so only they are copied.
    for (int i = 0; i < group.segmentCount; ++i)
        storeBytes(input.store, group.segmentOffset[i], source.data() + group.segmentOffset[i],
                   size_t(group.segmentLength[i]));
    encode(input.store, output.store, group);
    const int32_t length = outputLength(*this, group);
    if (length < 0) raiseError("bad stream length");
    std::vector<uint8_t> streams(size_t(length), 0);
    loadBytes(output.store, 0, streams.data(), streams.size());
    return streams;
}

void Codec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                         CodecGroup& group) const {
    checkSegmentsInside(group, output.size());
    if (streams.size() > size_t(INT32_MAX)) raiseError("streams larger than 2 GiB");
    const int32_t length = outputLength(*this, group);
    // Surplus bytes after the last stream are accepted and not copied.
    if (length < 0 || size_t(length) > streams.size())
        raiseError("damaged archive: streams shorter than their ends");
    ScratchStore input;
    ScratchStore target;
    storeBytes(input.store, 0, streams.data(), size_t(length));
    decode(input.store, target.store, group);
    // Only segment bytes are written, so the rest of output keeps what it held.
    for (int i = 0; i < group.segmentCount; ++i)
        loadBytes(target.store, group.segmentOffset[i], output.data() + group.segmentOffset[i],
                  size_t(group.segmentLength[i]));
}
