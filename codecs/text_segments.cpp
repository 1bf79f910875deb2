/*
 * Copies bytes between a group's scattered segments and one contiguous buffer, and cuts a buffer
 * of streams into its parts. Gathering and scattering both walk the segments in index order, so
 * scattering gathered data puts each byte back in its place. The store forms go through the range
 * helpers, which copy page by page; the span forms check each segment against the buffer and copy
 * it in one go.
 */
#include "codecs/text_segments.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/paged_store.h"

namespace {

[[noreturn]] void outsideGroup() { raiseError("damaged archive: group segment outside the file"); }

}  // namespace

std::vector<uint8_t> readStoreRange(PagedStore& store, int32_t position, int32_t length) {
    // A negative length gives an empty result, since the loop below does not run either.
    std::vector<uint8_t> out(size_t(std::max(length, 0)));
    int32_t done = 0;
    while (done < length) {
        int32_t p = position + done;
        // A page is contiguous in memory, so it is copied whole.
        int32_t piece = std::min(length - done, PagedStore::pageSize - (p & (PagedStore::pageSize - 1)));
        std::memcpy(out.data() + done, store.readPtr(p), size_t(piece));
        done += piece;
    }
    return out;
}

void writeStoreRange(PagedStore& store, int32_t position, std::span<const uint8_t> data) {
    int32_t length = int32_t(data.size());
    int32_t done = 0;
    while (done < length) {
        int32_t p = position + done;
        // Stops at the page end, because the next page may lie elsewhere in memory. The mask needs
        // a page size that is a power of two. With 4096-byte pages, 200 bytes at position 4000
        // would go as 96 and then 104.
        int32_t piece = std::min(length - done, PagedStore::pageSize - (p & (PagedStore::pageSize - 1)));
        std::memcpy(store.writePtr(p), data.data() + done, size_t(piece));
        done += piece;
    }
}

std::vector<uint8_t> gatherSegments(PagedStore& file, const CodecGroup& group) {
    std::vector<uint8_t> out;
    for (int i = 0; i < group.segmentCount; ++i) {
        if (group.segmentOffset[i] < 0) outsideGroup();
        std::vector<uint8_t> piece = readStoreRange(file, group.segmentOffset[i], group.segmentLength[i]);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::vector<uint8_t> gatherSegments(std::span<const uint8_t> file, const CodecGroup& group) {
    std::vector<uint8_t> out;
    for (int i = 0; i < group.segmentCount; ++i) {
        // Widened to 64 bits so that the sum of two large 32-bit values cannot overflow before it
        // is compared.
        int64_t offset = group.segmentOffset[i], length = group.segmentLength[i];
        if (offset < 0 || length < 0 || uint64_t(offset + length) > file.size()) outsideGroup();
        out.insert(out.end(), file.begin() + offset, file.begin() + offset + length);
    }
    return out;
}

void scatterSegments(std::span<const uint8_t> data, PagedStore& file, const CodecGroup& group) {
    size_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        int64_t offset = group.segmentOffset[i];
        size_t length = size_t(std::max(group.segmentLength[i], 0));
        // The end must stay within int32_t because writeStoreRange computes positions in that
        // type, and subspan needs p + length to lie inside data. Segments before a failing one
        // have already been written.
        if (offset < 0 || offset + int64_t(length) > INT32_MAX || p + length > data.size())
            outsideGroup();
        writeStoreRange(file, group.segmentOffset[i], data.subspan(p, length));
        p += length;
    }
}

void scatterSegments(std::span<const uint8_t> data, std::span<uint8_t> file, const CodecGroup& group) {
    size_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        int64_t offset = group.segmentOffset[i], length = group.segmentLength[i];
        if (offset < 0 || length < 0 || uint64_t(offset + length) > file.size() ||
            p + size_t(length) > data.size())
            outsideGroup();
        std::memcpy(file.data() + offset, data.data() + p, size_t(length));
        p += size_t(length);
    }
}

std::span<const uint8_t> streamOf(std::span<const uint8_t> streams, const CodecGroup& group, int i) {
    // Stream i lies between entries i and i + 1: with ends 10, 100 and 130, stream 1 is the 30
    // bytes from 100. Equal ends give an empty stream.
    int64_t begin = group.streamEnd[i], end = group.streamEnd[i + 1];
    if (begin < 0 || end < begin || uint64_t(end) > streams.size())
        raiseError("damaged archive: bad stream ends");
    return streams.subspan(size_t(begin), size_t(end - begin));
}
