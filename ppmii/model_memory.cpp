#include "ppmii/model_memory.h"

#include <algorithm>

#include "base/error.h"
#include "platform/virtual_memory.h"

ModelMemory memory;

namespace {

constexpr uint32_t kFreeMark = 0xFFFFFFFF;
// Bytes mapped past the pool's end: the end marker, and room for list searches that read a
// whole group of states past the end of a list.
constexpr size_t kPoolTail = 64;

// The header a free block carries in its first unit.
struct FreeBlock {
    uint32_t freeMark;
    uint32_t next;
    uint32_t unitCount;
};

FreeBlock* blockAt(uint32_t ref) { return reinterpret_cast<FreeBlock*>(poolAt(ref)); }

void insertBlock(uint32_t p, int cls, uint32_t unitCount) {
    FreeBlock* b = blockAt(p);
    b->freeMark = kFreeMark;
    b->unitCount = unitCount;
    b->next = memory.freeHead[cls];
    memory.freeHead[cls] = p;
    memory.freeCount[cls] += 1;
}
void insertBlock(uint32_t p, int cls) { insertBlock(p, cls, indexToUnits[cls]); }

uint32_t popBlock(int cls) { return popFreeBlock(cls); }

void copyUnits(uint32_t to, uint32_t from, int n) { std::memcpy(poolAt(to), poolAt(from), size_t(n) * kUnitSize); }

void splitBlock(uint32_t p, int oldIndex, int newIndex) {
    uint32_t d = indexToUnits[oldIndex] - indexToUnits[newIndex];
    uint32_t q = p + indexToUnits[newIndex] * kUnitSize;
    int k = unitsToIndex[d - 1];
    if (indexToUnits[k] != d) {
        insertBlock(q, k - 1);
        q += indexToUnits[k - 1] * kUnitSize;
        d -= indexToUnits[k - 1];
        k = unitsToIndex[d - 1];
    }
    insertBlock(q, k, d);
}

}  // namespace

const uint8_t indexToUnits[kClassCount] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32, 36, 40, 44, 48, 52,
                                           56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116,
                                           120, 124, 128};
uint8_t unitsToIndex[128];

namespace {
[[maybe_unused]] const bool unitsToIndexBuilt = [] {
    int c = 0;
    for (int n = 1; n <= 128; ++n) {
        if (indexToUnits[c] < n) ++c;
        unitsToIndex[n - 1] = uint8_t(c);
    }
    return true;
}();
}  // namespace

void releasePool() {
    if (memory.base) platform::releaseMemory(memory.base, size_t(memory.poolSize) + kPoolTail);
    memory.base = nullptr;
    memory.poolSize = 0;
    memory.textHigh = 0;
    memory.lowestUnitsStart = 0;
}

void reservePool(int megabytes) {
    uint64_t size = uint64_t(megabytes) << 20;
    if (memory.base && size == memory.poolSize) return;
    releasePool();
    void* p = platform::reserveMemory(size_t(size) + kPoolTail);
    if (!p) raiseError("memory allocation failed");
    platform::adviseHugePages(p, size_t(size) + kPoolTail);
    memory.base = static_cast<uint8_t*>(p);
    memory.poolSize = uint32_t(size);
    memory.base[size] = 1;
    memory.reservations += 1;
}

void initUnits() {
    uint32_t s = memory.poolSize;
    memory.textPtr = 0;
    memory.hiUnit = s;
    memory.unitsStart = memory.loUnit = s - 84 * (s / 96);
    if (memory.textHigh) std::memset(memory.base, 0, std::min(memory.textHigh, memory.unitsStart));
    if (memory.lowestUnitsStart && memory.lowestUnitsStart < memory.unitsStart)
        std::memset(memory.base + memory.lowestUnitsStart, 0, memory.unitsStart - memory.lowestUnitsStart);
    memory.textHigh = 0;
    memory.lowestUnitsStart = memory.unitsStart;
    memory.glueCount = 0;
    for (int i = 0; i < kClassCount; ++i) memory.freeHead[i] = memory.freeCount[i] = 0;
}

uint32_t allocUnitsRare(int c) {
    if (memory.glueCount == 0) {
        glueFreeBlocks();
        if (memory.freeHead[c]) return popBlock(c);
    }
    for (int j = c + 1; j < kClassCount; ++j) {
        if (memory.freeHead[j]) {
            uint32_t p = popBlock(j);
            splitBlock(p, j, c);
            return p;
        }
    }
    memory.glueCount -= 1;
    uint32_t bytes = indexToUnits[c] * kUnitSize;
    if (bytes < memory.unitsStart - memory.textPtr) {
        memory.unitsStart -= bytes;
        if (memory.unitsStart < memory.lowestUnitsStart) memory.lowestUnitsStart = memory.unitsStart;
        return memory.unitsStart;
    }
    return 0;
}

uint32_t expandIntoNextClass(uint32_t p, int oldCount) {
    const int i0 = unitsToIndex[oldCount - 1];
    uint32_t q = allocUnits(oldCount + 1);
    if (!q) return 0;
    copyUnits(q, p, oldCount);
    insertBlock(p, i0);
    return q;
}

uint32_t shrinkUnits(uint32_t p, int oldCount, int newCount) {
    int i0 = unitsToIndex[oldCount - 1];
    int i1 = unitsToIndex[newCount - 1];
    if (i0 == i1) return p;
    if (memory.freeHead[i1]) {
        uint32_t q = popBlock(i1);
        copyUnits(q, p, newCount);
        insertBlock(p, i0);
        return q;
    }
    splitBlock(p, i0, i1);
    return p;
}

void freeUnits(uint32_t p, int n) { insertBlock(p, unitsToIndex[n - 1]); }

void specialFreeUnit(uint32_t p) {
    if (p == memory.unitsStart) {
        blockAt(p)->freeMark = kFreeMark;
        memory.unitsStart += kUnitSize;
    } else {
        insertBlock(p, 0);
    }
}

uint32_t moveUnitsUp(uint32_t p, int n) {
    int c = unitsToIndex[n - 1];
    if (p > memory.unitsStart + 16384 || !memory.freeHead[c] || memory.freeHead[c] < p) return p;
    uint32_t q = popBlock(c);
    copyUnits(q, p, n);
    if (p == memory.unitsStart)
        memory.unitsStart += indexToUnits[c] * kUnitSize;
    else
        insertBlock(p, c);
    return q;
}

void expandTextArea() {
    uint32_t counter[kClassCount] = {};
    // The bottom block of the units area is always a live context, so the walk stops below loUnit.
    while (memory.unitsStart < memory.loUnit && blockAt(memory.unitsStart)->freeMark == kFreeMark) {
        FreeBlock* b = blockAt(memory.unitsStart);
        counter[unitsToIndex[b->unitCount - 1]] += 1;
        b->freeMark = 0;
        memory.unitsStart += b->unitCount * kUnitSize;
    }
    for (int c = 0; c < kClassCount; ++c) {
        uint32_t* link = &memory.freeHead[c];
        while (counter[c] && *link) {
            FreeBlock* b = blockAt(*link);
            if (b->freeMark == 0) {
                *link = b->next;
                memory.freeCount[c] -= 1;
                counter[c] -= 1;
            } else {
                link = &b->next;
            }
        }
    }
}

void glueFreeBlocks() {
    if (memory.loUnit != memory.hiUnit) *poolAt(memory.loUnit) = 0;
    // Gather every free block into one work list (chained through `next`), merging each
    // with the free blocks that follow it in memory.
    uint32_t workHead = 0, workTail = 0;
    for (int c = 0; c < kClassCount; ++c) {
        while (memory.freeHead[c]) {
            uint32_t p = memory.freeHead[c];
            FreeBlock* b = blockAt(p);
            memory.freeHead[c] = b->next;
            if (b->unitCount == 0) continue;
            for (;;) {
                FreeBlock* f = blockAt(p + b->unitCount * kUnitSize);
                if (f->freeMark != kFreeMark) break;
                b->unitCount += f->unitCount;
                f->unitCount = 0;
            }
            b->next = 0;
            if (workTail)
                blockAt(workTail)->next = p;
            else
                workHead = p;
            workTail = p;
        }
        memory.freeCount[c] = 0;
    }
    for (uint32_t p = workHead; p;) {
        FreeBlock* b = blockAt(p);
        uint32_t next = b->next;
        uint32_t s = b->unitCount;
        if (s) {
            while (s > 128) {
                insertBlock(p, kClassCount - 1);
                p += 128 * kUnitSize;
                s -= 128;
            }
            int c = unitsToIndex[s - 1];
            if (indexToUnits[c] != s) {
                c -= 1;
                uint32_t k = s - indexToUnits[c];
                insertBlock(p + indexToUnits[c] * kUnitSize, int(k - 1), k);
            }
            insertBlock(p, c);
        }
        p = next;
    }
    memory.glueCount = 8192;
}

uint64_t usedMemory() {
    uint64_t freeBytes = 0;
    for (int i = 0; i < kClassCount; ++i) freeBytes += uint64_t(kUnitSize) * indexToUnits[i] * memory.freeCount[i];
    return uint64_t(memory.poolSize) - (memory.hiUnit - memory.loUnit) - (memory.unitsStart - memory.textPtr) - freeBytes;
}
