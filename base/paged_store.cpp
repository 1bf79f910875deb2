/*
 * Maps positions to cached pages and moves blocks through them. A position outside the front page
 * goes to access, which searches the pages in use and on a miss reuses a descriptor and fills its
 * buffer from the file. Block calls split their range at page ends, so no run leaves its page.
 * Changes stay in memory until their page is reused or flushAll runs.
 */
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
        if (page.holds(position)) {
            if (forWrite) page.dirty = true;
            uint8_t* pointer = page.buffer + (position - page.start);
            // Done last, since page refers to pages[i], which describes the neighbour after the
            // swap; buffers do not move, so pointer stays right.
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
    // Copied out because the shift overwrites this slot; its buffer then goes to the front, and
    // each descriptor keeps a buffer of its own.
    PageDescriptor page = pages[taken];
    std::memmove(&pages[1], &pages[0], sizeof(PageDescriptor) * static_cast<size_t>(taken));
    // Position 70000 gives start 65536 and a returned offset of 4464.
    page.start = position & ~(pageSize - 1);
    page.end = int64_t{page.start} + pageSize;
    std::memset(page.buffer, 0, pageSize);
    file.seek(page.start);
    bool ok = file.readSome(page.buffer, pageSize);
    page.dirty = forWrite;
    pages[0] = page;
    if (observer != nullptr) observer->pageRead(page.start, page.buffer, file.lastCount, ok);
    return page.buffer + (position - page.start);
}

namespace {

// Bytes from position to the end of its page, at most length. Cursors are 64-bit so that
// a block ending at 2^31 - 1 does not overflow them.
int32_t runInPage(int64_t position, int64_t length) {
    // A 20-byte block at 32760 finds room for 8, so it goes as runs of 8 and 12.
    int64_t room = PagedStore::pageSize - (position & (PagedStore::pageSize - 1));
    return static_cast<int32_t>(std::min(room, length));
}

}  // namespace

void PagedStore::readBlock(void* destination, int32_t position, int32_t length) {
    auto* out = static_cast<uint8_t*>(destination);
    for (int64_t at = position, end = int64_t{position} + length; at < end;) {
        int32_t run = runInPage(at, end - at);
        std::memcpy(out, readPtr(static_cast<int32_t>(at)), static_cast<size_t>(run));
        out += run;
        at += run;
    }
}

void PagedStore::writeBlock(const void* source, int32_t position, int32_t length) {
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t at = position, end = int64_t{position} + length; at < end;) {
        int32_t run = runInPage(at, end - at);
        std::memcpy(writePtr(static_cast<int32_t>(at)), in, static_cast<size_t>(run));
        in += run;
        at += run;
    }
}

void PagedStore::copyFrom(int32_t destination, PagedStore& source, int32_t sourcePosition, int32_t count) {
    // Within one store a forward overlap must repeat bytes, as a byte-by-byte copy does;
    // runs no longer than the distance behave exactly so.
    int64_t limit = INT32_MAX;
    // Copying 10 bytes from 100 to 103 sets the limit to 3: runs of 3, 3, 3 and 1, each later one
    // reading what the run before wrote.
    if (&source == this && destination > sourcePosition && destination - sourcePosition < count)
        limit = destination - sourcePosition;
    int64_t to = destination, from = sourcePosition;
    for (int64_t left = count; left > 0;) {
        int32_t run = std::min(runInPage(to, std::min(left, limit)), runInPage(from, left));
        const uint8_t* in = source.readPtr(static_cast<int32_t>(from));
        // in stays valid through this one further access.
        uint8_t* out = writePtr(static_cast<int32_t>(to));
        // A destination below its source may overlap it within a page, which memcpy does not
        // allow.
        std::memmove(out, in, static_cast<size_t>(run));
        to += run;
        from += run;
        left -= run;
    }
}

void PagedStore::flushAll() {
    for (int i = 0; i < used; ++i)
        if (pages[i].dirty) writeBack(pages[i]);
    // Cached pages no longer count, so the next access reads from the file again.
    used = 0;
}
