#pragma once
// A paged store over a temporary file, for codec tests, with whole-range helpers.
#include <cstdint>
#include <vector>

#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"

struct ScratchStore {
    DiskFile file;
    PagedStore store;

    ScratchStore() : store((file.createTemp(tempFileRegistry), file)) {}
    explicit ScratchStore(const std::vector<uint8_t>& bytes) : ScratchStore() { write(0, bytes); }

    void write(int32_t at, const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) store.writeBlock(bytes.data(), at, int32_t(bytes.size()));
    }
    std::vector<uint8_t> read(int32_t at, int32_t length) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (length > 0) store.readBlock(bytes.data(), at, length);
        return bytes;
    }
};

#include "codecs/codec.h"

// Runs reset and encode of codec over file as the block writer does; returns the output
// streams (streamEnd[S] bytes, or streamEnd[0] for a single-stream codec).
inline std::vector<uint8_t> encodeThrough(const Codec& codec, const std::vector<uint8_t>& file,
                                          CodecGroup& group) {
    ScratchStore source(file);
    ScratchStore output;
    codec.reset(group);
    codec.encode(source.store, output.store, group);
    const int streams = codec.streamCount();
    return output.read(0, group.streamEnd[streams]);
}

// Runs reset and decode over the streams as the block reader does; returns fileLength
// bytes of the rebuilt file (bytes outside the group's segments stay zero).
inline std::vector<uint8_t> decodeThrough(const Codec& codec, const std::vector<uint8_t>& streams,
                                          CodecGroup& group, int32_t fileLength) {
    ScratchStore source(streams);
    ScratchStore target;
    codec.reset(group);
    codec.decode(source.store, target.store, group);
    return target.read(0, fileLength);
}

// A group of the given (offset, length) segments.
inline CodecGroup groupOf(std::initializer_list<std::pair<int32_t, int32_t>> segments) {
    CodecGroup group;
    for (auto [offset, length] : segments) {
        group.segmentOffset[group.segmentCount] = offset;
        group.segmentLength[group.segmentCount] = length;
        ++group.segmentCount;
    }
    return group;
}
