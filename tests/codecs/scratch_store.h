#pragma once
// Codec runs over scratch stores as the block writer and reader make them, for codec tests.
#include <cstdint>
#include <vector>

#include "base/scratch_store.h"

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
