#pragma once
// The sliding window of the PPM* engine: the last D bytes of the stream, D a power of two.
#include <cstdint>
#include <memory>

struct PpmWindow {
    int32_t head = 0;  // absolute position of the next byte (bytes appended since the start)
    int32_t tail = 0;  // absolute position of the oldest byte whose suffix is still in the tree
    uint32_t mask = 0; // D - 1
    std::unique_ptr<uint8_t[]> bytes;  // D bytes; position p lives at bytes[p & mask]

    uint8_t at(int32_t position) const { return bytes[uint32_t(position) & mask]; }
};
