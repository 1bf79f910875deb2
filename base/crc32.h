#pragma once
// CRC-32 with the IEEE polynomial (reflected 0xEDB88320), the check of zip and gzip,
// computed piece by piece: start from crc32Start, feed every piece, then crc32Finish.
#include <cstddef>
#include <cstdint>

// An entry's CRC field holding this value carries no checksum (archives of older writers).
constexpr uint32_t crc32NotRecorded = 0xAA55AA55u;

constexpr uint32_t crc32Start = 0xFFFFFFFFu;

uint32_t crc32Update(uint32_t state, const void* data, size_t length);

constexpr uint32_t crc32Finish(uint32_t state) { return state ^ 0xFFFFFFFFu; }

// The CRC-32 of one whole buffer.
inline uint32_t crc32Of(const void* data, size_t length) {
    return crc32Finish(crc32Update(crc32Start, data, length));
}

// The CRC-32 of two pieces one after the other, from the CRC-32 of each and the length
// of the second.
uint32_t crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
