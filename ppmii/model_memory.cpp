/*
 * Shares one pool between text growing up from offset 0 and unit blocks above it. A request tries
 * its class's free list, then the gap, and only then allocUnitsRare(), which glues, splits or
 * lowers unitsStart towards the text; a result of 0 means the pool is full. Freed blocks carry
 * their own header, so freeing overwrites their first unit. reservePool() and then initUnits()
 * must run before the first allocation.
 */
#include "ppmii/model_memory.h"

#include <algorithm>

#include "base/error.h"
#include "platform/virtual_memory.h"

namespace ppmii {

namespace {

// The header a free block carries in its first unit.
struct FreeBlock {
    // popFreeBlock() reads `next` as the four bytes at offset 4, so the field order is fixed. The
    // three fields fill exactly one unit, the smallest block.
    uint32_t freeMark;
    uint32_t next;
    uint32_t unitCount;
};

FreeBlock* blockAt(const ModelMemory& m, uint32_t ref) { return reinterpret_cast<FreeBlock*>(m.poolAt(ref)); }

}  // namespace

void ModelMemory::insertBlock(uint32_t p, int cls, uint32_t unitCount) {
    FreeBlock* b = blockAt(*this, p);
    b->freeMark = kFreeMark;
    b->unitCount = unitCount;
    b->next = freeHead[cls];
    freeHead[cls] = p;
    freeCount[cls] += 1;
}

// Keeps the front of the block and frees the rest as one or two blocks of exact class size.
// Splitting 15 units for 8 leaves 7, which is no class size, so 6 and 1 are freed. oldIndex must
// be above newIndex.
void ModelMemory::splitBlock(uint32_t p, int oldIndex, int newIndex) {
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

void ModelMemory::releasePool() {
    if (base) platform::releaseMemory(base, size_t(poolSize) + kPoolTail);
    base = nullptr;
    poolSize = 0;
    textHigh = 0;
    lowestUnitsStart = 0;
}

void ModelMemory::reservePool(int megabytes) {
    uint64_t size = uint64_t(megabytes) << 20;
    if (base && size == poolSize) return;
    releasePool();
    void* p = platform::reserveMemory(size_t(size) + kPoolTail);
    if (!p) raiseError("memory allocation failed");
    platform::adviseHugePages(p, size_t(size) + kPoolTail);
    base = static_cast<uint8_t*>(p);
    poolSize = uint32_t(size);
    // The word after the pool can then never equal kFreeMark, which stops the merging in
    // glueFreeBlocks() at the pool's end.
    base[size] = 1;
    reservations += 1;
}

void ModelMemory::initUnits() {
    uint32_t s = poolSize;
    textPtr = 0;
    hiUnit = s;
    unitsStart = loUnit = s - 84 * (s / 96);
    // Uses the previous stream's marks, so it must come before they are reset below. The units
    // area itself keeps its old bytes.
    if (textHigh) std::memset(base, 0, std::min(textHigh, unitsStart));
    if (lowestUnitsStart && lowestUnitsStart < unitsStart)
        std::memset(base + lowestUnitsStart, 0, unitsStart - lowestUnitsStart);
    textHigh = 0;
    lowestUnitsStart = unitsStart;
    glueCount = 0;
    for (int i = 0; i < kClassCount; ++i) freeHead[i] = freeCount[i] = 0;
}

uint32_t ModelMemory::allocUnitsRare(int c) {
    if (glueCount == 0) {
        glueFreeBlocks();
        if (freeHead[c]) return popFreeBlock(c);
    }
    for (int j = c + 1; j < kClassCount; ++j) {
        if (freeHead[j]) {
            uint32_t p = popFreeBlock(j);
            splitBlock(p, j, c);
            return p;
        }
    }
    // Cannot pass below zero: glueCount was either nonzero on entry or has just been set to 8192
    // by gluing. Requests met by a split are not counted.
    glueCount -= 1;
    uint32_t bytes = indexToUnits[c] * kUnitSize;
    // The strict comparison keeps unitsStart above textPtr, so the returned offset is never 0 by
    // accident.
    if (bytes < unitsStart - textPtr) {
        unitsStart -= bytes;
        if (unitsStart < lowestUnitsStart) lowestUnitsStart = unitsStart;
        return unitsStart;
    }
    return 0;
}

uint32_t ModelMemory::expandIntoNextClass(uint32_t p, int oldCount) {
    const int i0 = unitsToIndex[oldCount - 1];
    uint32_t q = allocUnits(oldCount + 1);
    if (!q) return 0;
    copyUnits(q, p, oldCount);
    // Freed only after the copy, because the free header overwrites the block's first unit. When
    // allocation fails, the old block is left untouched.
    insertBlock(p, i0);
    return q;
}

uint32_t ModelMemory::shrinkUnits(uint32_t p, int oldCount, int newCount) {
    int i0 = unitsToIndex[oldCount - 1];
    int i1 = unitsToIndex[newCount - 1];
    if (i0 == i1) return p;
    // A free block of the right size is preferred, since the larger block then goes back whole;
    // otherwise the tail is cut off in place.
    if (freeHead[i1]) {
        uint32_t q = popFreeBlock(i1);
        copyUnits(q, p, newCount);
        insertBlock(p, i0);
        return q;
    }
    splitBlock(p, i0, i1);
    return p;
}

void ModelMemory::freeUnits(uint32_t p, int n) { insertBlock(p, unitsToIndex[n - 1]); }

void ModelMemory::specialFreeUnit(uint32_t p) {
    if (p == unitsStart) {
        blockAt(*this, p)->freeMark = kFreeMark;
        unitsStart += kUnitSize;
    } else {
        insertBlock(p, 0);
    }
}

uint32_t ModelMemory::moveUnitsUp(uint32_t p, int n) {
    int c = unitsToIndex[n - 1];
    // Only the head of the class's list is considered, and a block is never moved downwards. The
    // caller must store the returned offset, as the old place may be reused.
    if (p > unitsStart + 16384 || !freeHead[c] || freeHead[c] < p) return p;
    uint32_t q = popFreeBlock(c);
    copyUnits(q, p, n);
    if (p == unitsStart)
        unitsStart += indexToUnits[c] * kUnitSize;
    else
        insertBlock(p, c);
    return q;
}

void ModelMemory::expandTextArea() {
    uint32_t counter[kClassCount] = {};
    // The bottom block of the units area is always a live context, so the walk stops below loUnit.
    while (unitsStart < loUnit && blockAt(*this, unitsStart)->freeMark == kFreeMark) {
        FreeBlock* b = blockAt(*this, unitsStart);
        counter[unitsToIndex[b->unitCount - 1]] += 1;
        // The lists are singly linked, so the block cannot be unlinked here. The zero mark lets
        // the second pass recognise it, and `counter` lets that pass stop early.
        b->freeMark = 0;
        unitsStart += b->unitCount * kUnitSize;
    }
    for (int c = 0; c < kClassCount; ++c) {
        uint32_t* link = &freeHead[c];
        while (counter[c] && *link) {
            FreeBlock* b = blockAt(*this, *link);
            if (b->freeMark == 0) {
                *link = b->next;
                freeCount[c] -= 1;
                counter[c] -= 1;
            } else {
                link = &b->next;
            }
        }
    }
}

void ModelMemory::glueFreeBlocks() {
    // The gap may hold a stale free mark from an earlier stream, and a free block ending at loUnit
    // would then merge into it. Without a gap this byte belongs to a block and must not be
    // written.
    if (loUnit != hiUnit) *poolAt(loUnit) = 0;
    // Gather every free block into one work list (chained through `next`), merging each
    // with the free blocks that follow it in 
    uint32_t workHead = 0, workTail = 0;
    for (int c = 0; c < kClassCount; ++c) {
        while (freeHead[c]) {
            uint32_t p = freeHead[c];
            FreeBlock* b = blockAt(*this, p);
            freeHead[c] = b->next;
            if (b->unitCount == 0) continue;
            for (;;) {
                FreeBlock* f = blockAt(*this, p + b->unitCount * kUnitSize);
                if (f->freeMark != kFreeMark) break;
                b->unitCount += f->unitCount;
                // A zero count marks the block as absorbed; its `next` stays intact because it may
                // still be linked in a free list or the work list.
                f->unitCount = 0;
            }
            b->next = 0;
            if (workTail)
                blockAt(*this, workTail)->next = p;
            else
                workHead = p;
            workTail = p;
        }
        freeCount[c] = 0;
    }
    for (uint32_t p = workHead; p;) {
        FreeBlock* b = blockAt(*this, p);
        // Read before insertBlock() overwrites the link.
        uint32_t next = b->next;
        uint32_t s = b->unitCount;
        if (s) {
            while (s > 128) {
                insertBlock(p, kClassCount - 1);
                p += 128 * kUnitSize;
                s -= 128;
            }
            int c = unitsToIndex[s - 1];
            // A run of 135 units gives 128, then 7, which splits into 6 and 1. The remainder k is
            // at most 3, where class k - 1 holds exactly k units.
            if (indexToUnits[c] != s) {
                c -= 1;
                uint32_t k = s - indexToUnits[c];
                insertBlock(p + indexToUnits[c] * kUnitSize, int(k - 1), k);
            }
            insertBlock(p, c);
        }
        p = next;
    }
    glueCount = 8192;
}

uint64_t ModelMemory::usedMemory() const {
    uint64_t freeBytes = 0;
    for (int i = 0; i < kClassCount; ++i) freeBytes += uint64_t(kUnitSize) * indexToUnits[i] * freeCount[i];
    return uint64_t(poolSize) - (hiUnit - loUnit) - (unitsStart - textPtr) - freeBytes;
}

}  // namespace ppmii
