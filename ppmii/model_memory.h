#pragma once
// Model pool: one anonymous mapping reserved once per run and reused for every stream,
// sub-allocated in 12-byte units over 38 size classes with one LIFO free list per class.
// Blocks are referred to by 32-bit offsets from the pool start; 0 is the null reference.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes of the engine's fixed and adaptive tables beside the pool.
constexpr uint64_t kAuxiliaryMemoryBytes = 30334976;
// The verbose "auxiliary memory" figure in MB: ceil(bytes / 2^20) + 10.
constexpr int auxiliaryMemoryMb() { return int((kAuxiliaryMemoryBytes + (1u << 20) - 1) >> 20) + 10; }
static_assert(auxiliaryMemoryMb() == 39);

constexpr uint32_t kUnitSize = 12;
constexpr int kClassCount = 38;

struct ModelMemory {
    uint8_t* base = nullptr;
    uint32_t poolSize = 0;  // S
    uint32_t textPtr = 0;   // heapStart is offset 0
    uint32_t unitsStart = 0;
    uint32_t loUnit = 0;
    uint32_t hiUnit = 0;
    uint32_t glueCount = 0;
    uint32_t freeHead[kClassCount] = {};
    uint32_t freeCount[kClassCount] = {};
    uint64_t reservations = 0;  // how many times the pool was obtained from the system
    // What a stream changed below the units area, cleared at the next start so that every
    // stream sees the text area as a fresh mapping does.
    uint32_t textHigh = 0;
    uint32_t lowestUnitsStart = 0;
};

extern ModelMemory memory;
extern const uint8_t indexToUnits[kClassCount];
extern uint8_t unitsToIndex[128];  // smallest class holding n units, at n - 1

inline uint8_t* poolAt(uint32_t ref) { return memory.base + ref; }

// Keeps the pool when the size is unchanged, else replaces it; raises on failure.
void reservePool(int megabytes);
void releasePool();
void initUnits();
// The slow path of allocUnits for class c: glue the free lists, split a larger block or take
// units from the bottom of the units area; 0 when memory is full.
uint32_t allocUnitsRare(int c);
// Next free block of class c (its list is not empty).
inline uint32_t popFreeBlock(int c) {
    const uint32_t p = memory.freeHead[c];
    std::memcpy(&memory.freeHead[c], poolAt(p) + 4, 4);
    memory.freeCount[c] -= 1;
    // The next pop reads the new head's link: fetch it now.
    __builtin_prefetch(poolAt(memory.freeHead[c]), 1);
    return p;
}
// Blocks of class c come from its free list, else from the never-used gap above loUnit.
inline uint32_t allocClass(int c) {
    if (memory.freeHead[c]) return popFreeBlock(c);
    const uint32_t bytes = indexToUnits[c] * kUnitSize;
    if (memory.hiUnit - memory.loUnit >= bytes) {
        const uint32_t p = memory.loUnit;
        memory.loUnit = p + bytes;
        return p;
    }
    return allocUnitsRare(c);
}
inline uint32_t allocUnits(int n) { return allocClass(unitsToIndex[n - 1]); }
inline uint32_t allocContext() { return allocClass(0); }
// The moving part of expandUnits, for a block that grows out of its class.
uint32_t expandIntoNextClass(uint32_t p, int oldCount);
// Grows the block p of oldCount units by one unit; 0 when memory is full.
inline uint32_t expandUnits(uint32_t p, int oldCount) {
    if (unitsToIndex[oldCount - 1] == unitsToIndex[oldCount]) return p;
    return expandIntoNextClass(p, oldCount);
}
uint32_t shrinkUnits(uint32_t p, int oldCount, int newCount);
void freeUnits(uint32_t p, int n);
void specialFreeUnit(uint32_t p);
uint32_t moveUnitsUp(uint32_t p, int n);
void expandTextArea();
void glueFreeBlocks();
uint64_t usedMemory();
inline void noteTextWritten(uint32_t end) {
    if (end > memory.textHigh) memory.textHigh = end;
}
