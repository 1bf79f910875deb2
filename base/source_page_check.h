#pragma once
// Watches the pages a store reads from a source file while it is compressed: the CRC-32
// of the file is made from the bytes the coder actually read (each page as first read),
// and a page that reads back different later, or a failed read, fails the file.
#include <cstdint>
#include <string>
#include <vector>

#include "base/paged_store.h"

class SourcePageCheck : public PageReadObserver {
public:
    // size: the file's length when it was opened; shownName names it in messages.
    SourcePageCheck(uint64_t size, std::string shownName);

    void pageRead(int32_t start, const uint8_t* bytes, uint32_t count, bool ok) override;

    // The CRC-32 of the size bytes as read; pages never read are read now through store.
    uint32_t crc32(PagedStore& store);

private:
    uint32_t lengthOfPage(size_t index) const;

    uint64_t size_;
    std::string shownName_;
    std::vector<uint32_t> pageCrc_;
    std::vector<bool> seen_;
};
