/*
 * Detects a source that changes between two reads by keeping one CRC per page: the first read of a
 * page records it, and later reads must match. At the end crc32 reads the pages not yet seen and
 * combines the page values in file order.
 */
#include "base/source_page_check.h"

#include <cerrno>
#include <cstring>

#include "base/crc32.h"
#include "base/error.h"

SourcePageCheck::SourcePageCheck(uint64_t size, std::string shownName)
    : size_(size), shownName_(std::move(shownName)) {
    size_t pages = size_t((size + PagedStore::pageSize - 1) / PagedStore::pageSize);
    pageCrc_.assign(pages, 0);
    seen_.assign(pages, false);
}

uint32_t SourcePageCheck::lengthOfPage(size_t index) const {
    // With size 40000 there are 2 pages, and page 1 starts at 32768 and counts 7232 bytes.
    uint64_t start = uint64_t(index) * PagedStore::pageSize;
    return uint32_t(std::min<uint64_t>(PagedStore::pageSize, size_ - start));
}

void SourcePageCheck::pageRead(int32_t start, const uint8_t* bytes, uint32_t /*count*/, bool ok) {
    if (!ok) raiseSourceError("Cannot read file: " + shownName_ + ": " + std::strerror(errno));
    size_t index = size_t(start) / PagedStore::pageSize;
    // Beyond the length taken at the start nothing is coded.
    if (index >= seen_.size()) return;
    // A short read leaves zeros in the page, and zeros are what the coder then reads.
    uint32_t crc = crc32Of(bytes, lengthOfPage(index));
    if (!seen_[index]) {
        seen_[index] = true;
        pageCrc_[index] = crc;
    } else if (pageCrc_[index] != crc) {
        raiseSourceError("changed while being compressed: " + shownName_);
    }
}

uint32_t SourcePageCheck::crc32(PagedStore& store) {
    uint32_t crc = crc32Of(nullptr, 0);
    for (size_t index = 0; index < seen_.size(); ++index) {
        // The pointer is not needed: the miss makes the store call pageRead, which fills pageCrc_,
        // so this object must be the store's observer.
        if (!seen_[index]) store.readPtr(int32_t(index * PagedStore::pageSize));
        crc = crc32Combine(crc, pageCrc_[index], lengthOfPage(index));
    }
    return crc;
}
