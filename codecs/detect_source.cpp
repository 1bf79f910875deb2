/*
 * Serves ranges of the file to detection from a paged store or from memory. Both readers start
 * with a zero-filled buffer and copy in only what the file holds.
 */
#include "codecs/detect_source.h"

#include <algorithm>
#include <cstring>

#include "base/paged_store.h"

std::vector<uint8_t> PagedDetectionSource::read(uint32_t start, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0);
    if (start < length_) {
        uint32_t available = std::min(count, length_ - start);
        // A store reaches 2^31 - 1 bytes; the rest of a larger file reads as zero.
        int64_t end = std::min<int64_t>(int64_t(start) + available, INT32_MAX);
        // A start at or past 2^31 - 1 leaves end no greater than start, so nothing is read.
        if (end > start) store_.readBlock(bytes.data(), int32_t(start), int32_t(end - start));
    }
    return bytes;
}

std::vector<uint8_t> MemoryDetectionSource::read(uint32_t start, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0);
    if (start < file_.size()) {
        size_t available = std::min<size_t>(count, file_.size() - start);
        std::memcpy(bytes.data(), file_.data() + start, available);
    }
    return bytes;
}
