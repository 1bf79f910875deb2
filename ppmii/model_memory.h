#pragma once
// Model pool: one anonymous mapping per engine, reserved once and reused for every stream,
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

namespace ppmii {

constexpr uint32_t kUnitSize = 12;
constexpr int kClassCount = 38;

// Size classes: indexToUnits[c] units in class c; unitsToIndex[n - 1] is the smallest class
// holding n units (n = 1..128).
constexpr uint8_t indexToUnits[kClassCount] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,
                                               32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80,
                                               84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
constexpr auto buildUnitsToIndex() {
    struct T { uint8_t v[128]; } t{};
    int c = 0;
    for (int n = 1; n <= 128; ++n) {
        if (indexToUnits[c] < n) ++c;
        t.v[n - 1] = uint8_t(c);
    }
    return t;
}
inline constexpr auto unitsToIndexTable = buildUnitsToIndex();
inline constexpr const uint8_t (&unitsToIndex)[128] = unitsToIndexTable.v;

// The pool of one engine. Offsets (refs) run from base: [0, textPtr) is the text area
// (the coded bytes, written upwards), [unitsStart, loUnit) and [hiUnit, poolSize) hold
// units, [loUnit, hiUnit) is the never-used gap. The mapping is obtained by reservePool and
// kept while the size stays the same; the destructor gives it back.
class ModelMemory {
public:
    ModelMemory() = default;
    ModelMemory(const ModelMemory&) = delete;
    ModelMemory& operator=(const ModelMemory&) = delete;
    ~ModelMemory() { releasePool(); }

    uint8_t* base = nullptr;  // start of the mapping; refs are offsets from here
    uint32_t poolSize = 0;    // bytes of the pool (the mapping holds kPoolTail more)
    uint32_t textPtr = 0;     // end of the text area (the text starts at offset 0)
    uint32_t unitsStart = 0;  // lowest byte of the units area; moves down as units are taken below it
    uint32_t loUnit = 0;      // start of the never-used gap, raised by allocations from it
    uint32_t hiUnit = 0;      // end of the never-used gap
    uint32_t glueCount = 0;   // slow allocations left before the free lists are glued again
    uint32_t freeHead[kClassCount] = {};   // first free block of each class (0: none)
    uint32_t freeCount[kClassCount] = {};  // blocks on each free list
    uint64_t reservations = 0;  // how many times the pool was obtained from the system
    // What a stream changed below the units area, cleared at the next start so that every
    // stream sees the text area as a fresh mapping does.
    uint32_t textHigh = 0;          // highest text end written
    uint32_t lowestUnitsStart = 0;  // lowest unitsStart reached

    // Bytes mapped past the pool's end: the end marker, and room for list searches that read
    // a whole group of states past the end of a list.
    static constexpr size_t kPoolTail = 64;
    // The first word of a free block (no live context starts with it).
    static constexpr uint32_t kFreeMark = 0xFFFFFFFF;

    uint8_t* poolAt(uint32_t ref) const { return base + ref; }

    // Keeps the pool when the size is unchanged, else replaces it; raises on failure.
    void reservePool(int megabytes);
    void releasePool();
    // Empties the pool for a new stream: no text, every unit in the gap.
    void initUnits();
    // The slow path of allocUnits for class c: glue the free lists, split a larger block or
    // take units from the bottom of the units area; 0 when memory is full.
    uint32_t allocUnitsRare(int c);
    // Next free block of class c (its list is not empty).
    uint32_t popFreeBlock(int c) {
        const uint32_t p = freeHead[c];
        std::memcpy(&freeHead[c], poolAt(p) + 4, 4);
        freeCount[c] -= 1;
        // The next pop reads the new head's link: fetch it now.
        __builtin_prefetch(poolAt(freeHead[c]), 1);
        return p;
    }
    // Blocks of class c come from its free list, else from the never-used gap above loUnit.
    uint32_t allocClass(int c) {
        if (freeHead[c]) return popFreeBlock(c);
        const uint32_t bytes = indexToUnits[c] * kUnitSize;
        if (hiUnit - loUnit >= bytes) {
            const uint32_t p = loUnit;
            loUnit = p + bytes;
            return p;
        }
        return allocUnitsRare(c);
    }
    uint32_t allocUnits(int n) { return allocClass(unitsToIndex[n - 1]); }
    uint32_t allocContext() { return allocClass(0); }
    // The moving part of expandUnits, for a block that grows out of its class.
    uint32_t expandIntoNextClass(uint32_t p, int oldCount);
    // Grows the block p of oldCount units by one unit; 0 when memory is full.
    uint32_t expandUnits(uint32_t p, int oldCount) {
        if (unitsToIndex[oldCount - 1] == unitsToIndex[oldCount]) return p;
        return expandIntoNextClass(p, oldCount);
    }
    uint32_t shrinkUnits(uint32_t p, int oldCount, int newCount);
    void freeUnits(uint32_t p, int n);
    // Frees one unit; at the bottom of the units area it is given back to the text area.
    void specialFreeUnit(uint32_t p);
    // Moves a block of n units to a free block above it near the bottom of the units area,
    // so that the text area can grow; returns where the block is now.
    uint32_t moveUnitsUp(uint32_t p, int n);
    // Gives the free blocks at the bottom of the units area to the text area.
    void expandTextArea();
    // Merges adjacent free blocks and sorts them back into the classes.
    void glueFreeBlocks();
    // Bytes in use: text and live units.
    uint64_t usedMemory() const;
    void noteTextWritten(uint32_t end) {
        if (end > textHigh) textHigh = end;
    }

private:
    void insertBlock(uint32_t p, int cls, uint32_t unitCount);
    void insertBlock(uint32_t p, int cls) { insertBlock(p, cls, indexToUnits[cls]); }
    void splitBlock(uint32_t p, int oldIndex, int newIndex);
    void copyUnits(uint32_t to, uint32_t from, int n) {
        std::memcpy(poolAt(to), poolAt(from), size_t(n) * kUnitSize);
    }
};

}  // namespace ppmii
