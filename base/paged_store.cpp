#include "base/paged_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/disk_file.h"

PagedStore::PagedStore(DiskFile& file) : file(file), block(new uint8_t[pageCount * pageSize]) {
    for (int i = 0; i < pageCount; ++i) pages[i] = {block + i * pageSize, 0, 0, false};
}

PagedStore::~PagedStore() { delete[] block; }

void PagedStore::writeBack(PageDescriptor& page) {
    file.seek(page.start);
    file.write(page.buffer, pageSize);
    page.dirty = false;
}

uint8_t* PagedStore::access(int32_t position, bool forWrite) {
    for (int i = 0; i < used; ++i) {
        PageDescriptor& page = pages[i];
        if (position >= page.start && position < page.end) {
            if (forWrite) page.dirty = true;
            uint8_t* pointer = page.buffer + (position - page.start);
            if (i > 0) std::swap(pages[i], pages[i - 1]);
            return pointer;
        }
    }
    int taken;
    if (used < pageCount) {
        taken = used++;
    } else {
        taken = pageCount - 1;
        if (pages[taken].dirty) writeBack(pages[taken]);
    }
    PageDescriptor page = pages[taken];
    std::memmove(&pages[1], &pages[0], sizeof(PageDescriptor) * static_cast<size_t>(taken));
    page.start = position & ~(pageSize - 1);
    page.end = page.start + pageSize;
    std::memset(page.buffer, 0, pageSize);
    file.seek(page.start);
    file.readSome(page.buffer, pageSize);
    page.dirty = forWrite;
    pages[0] = page;
    return page.buffer + (position - page.start);
}

void PagedStore::readBlock(void* destination, int32_t position, int32_t length) {
    auto* out = static_cast<uint8_t*>(destination);
    while (length > 0) {
        int32_t run = std::min(length, pageSize - (position & (pageSize - 1)));
        std::memcpy(out, readPtr(position), static_cast<size_t>(run));
        out += run;
        position += run;
        length -= run;
    }
}

void PagedStore::writeBlock(const void* source, int32_t position, int32_t length) {
    const auto* in = static_cast<const uint8_t*>(source);
    while (length > 0) {
        int32_t run = std::min(length, pageSize - (position & (pageSize - 1)));
        std::memcpy(writePtr(position), in, static_cast<size_t>(run));
        in += run;
        position += run;
        length -= run;
    }
}

void PagedStore::copyFrom(int32_t destination, PagedStore& source, int32_t sourcePosition, int32_t count) {
    // Within one store a forward overlap must repeat bytes, as a byte-by-byte copy does;
    // runs no longer than the distance behave exactly so.
    int32_t limit = INT32_MAX;
    if (&source == this && destination > sourcePosition && destination - sourcePosition < count)
        limit = destination - sourcePosition;
    while (count > 0) {
        int32_t run = std::min({count, limit, pageSize - (destination & (pageSize - 1)),
                                pageSize - (sourcePosition & (pageSize - 1))});
        const uint8_t* from = source.readPtr(sourcePosition);
        // from stays valid through this one further access.
        uint8_t* to = writePtr(destination);
        std::memmove(to, from, static_cast<size_t>(run));
        destination += run;
        sourcePosition += run;
        count -= run;
    }
}

void PagedStore::flushAll() {
    for (int i = 0; i < used; ++i)
        if (pages[i].dirty) writeBack(pages[i]);
    used = 0;
}
