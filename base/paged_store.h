#pragma once
// PagedStore: a random-access byte array of up to 2^31 - 1 bytes over a DiskFile, cached in
// 32 pages of 32 KiB held in one 1 MiB block. A hit moves its page one place toward the
// front; a miss loads into the last place's page (written back first when dirty) and puts
// it at the front. A pointer stays valid through at least the next access on the store.
#include <cstdint>

class DiskFile;

// Told of every page a store reads from its file, to watch a source while it is coded.
class PageReadObserver {
public:
    virtual ~PageReadObserver() = default;
    // count bytes arrived at start (the rest of the page is zero); ok is false after a
    // read error. May raise, which ends the access.
    virtual void pageRead(int32_t start, const uint8_t* bytes, uint32_t count, bool ok) = 0;
};

class PagedStore {
public:
    static constexpr int pageCount = 32;
    static constexpr int32_t pageSize = 32768;
    static constexpr int pageShift = 15;

    struct PageDescriptor {
        uint8_t* buffer;
        int32_t start;
        // 64-bit: for the last page below 2^31 the end does not fit a signed 32-bit value.
        int64_t end;
        bool dirty;

        bool holds(int32_t position) const {
            return static_cast<uint32_t>(position - start) < static_cast<uint32_t>(pageSize);
        }
    };

    explicit PagedStore(DiskFile& file);
    // Unflushed changes are dropped; call flushAll first when they must reach the file.
    ~PagedStore();
    PagedStore(const PagedStore&) = delete;
    PagedStore& operator=(const PagedStore&) = delete;

    const uint8_t* readPtr(int32_t position) {
        PageDescriptor& front = pages[0];
        if (used > 0 && front.holds(position)) return front.buffer + (position - front.start);
        return access(position, false);
    }

    uint8_t* writePtr(int32_t position) {
        PageDescriptor& front = pages[0];
        if (used > 0 && front.holds(position)) {
            front.dirty = true;
            return front.buffer + (position - front.start);
        }
        return access(position, true);
    }

    uint8_t readByte(int32_t position) { return *readPtr(position); }
    void writeByte(int32_t position, uint8_t value) { *writePtr(position) = value; }

    void readBlock(void* destination, int32_t position, int32_t length);
    void writeBlock(const void* source, int32_t position, int32_t length);
    // Byte i of this store at destination + i receives the source store's byte at
    // sourcePosition + i, in increasing i (an overlapping copy within one store repeats).
    void copyFrom(int32_t destination, PagedStore& source, int32_t sourcePosition, int32_t count);

    // Writes every dirty page back in descriptor order and empties the cache.
    void flushAll();

    DiskFile& file;
    PageReadObserver* observer = nullptr;
    PageDescriptor pages[pageCount];
    uint8_t* block;
    int used = 0;

private:
    uint8_t* access(int32_t position, bool forWrite);
    void writeBack(PageDescriptor& page);
};
