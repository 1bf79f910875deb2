#pragma once
// The byte sources and sinks the text stages run over: memory buffers for orvik-exp and
// paged stores over scratch files for orvik, so that a large text is never held whole in
// memory. Sources read 0 past their end, as the stages expect of the byte after a text.
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/paged_store.h"
#include "codecs/codec.h"

struct MemoryText {
    std::span<const uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    uint8_t at(size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
};

struct StoreText {
    PagedStore* store;
    int32_t start;
    size_t length;

    size_t size() const { return length; }
    uint8_t at(size_t i) const { return i < length ? store->readByte(int32_t(start + int64_t(i))) : 0; }
};

struct VectorTextSink {
    std::vector<uint8_t>* out;

    void push(uint8_t b) { out->push_back(b); }
    size_t size() const { return out->size(); }
};

// Appends to a store from `start`; a store holds at most 2^31 - 1 bytes.
struct StoreTextSink {
    PagedStore* store;
    int32_t start = 0;
    size_t written = 0;

    void push(uint8_t b) {
        int64_t position = start + int64_t(written);
        if (position >= INT32_MAX) raiseError("text too large for the text transform");
        store->writeByte(int32_t(position), b);
        ++written;
    }
    size_t size() const { return written; }
};

// Writes the group's logical output across its segments in the target store.
class SegmentTextSink {
public:
    SegmentTextSink(PagedStore& target, const CodecGroup& group) : target(target), group(group) {}

    void push(uint8_t b) {
        while (segment < group.segmentCount && inSegment >= group.segmentLength[segment]) {
            ++segment;
            inSegment = 0;
        }
        if (segment >= group.segmentCount) raiseError("damaged text stream: text longer than its group");
        target.writeByte(group.segmentOffset[segment] + inSegment, b);
        ++inSegment;
        ++written;
    }
    size_t size() const { return written; }

private:
    PagedStore& target;
    const CodecGroup& group;
    int segment = 0;
    int32_t inSegment = 0;
    size_t written = 0;
};

// One flag per space, packed.
class FlagList {
public:
    void push(int flag) {
        if ((count & 63) == 0) words.push_back(0);
        if (flag) words.back() |= uint64_t(1) << (count & 63);
        ++count;
    }
    int operator[](size_t i) const { return int(words[i >> 6] >> (i & 63) & 1); }
    size_t size() const { return count; }
    bool operator==(const FlagList& other) const = default;

private:
    std::vector<uint64_t> words;
    size_t count = 0;
};
