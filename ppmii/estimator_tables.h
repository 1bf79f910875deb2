#pragma once
// Tables of adaptive cells used by the binary, state and escape estimates, and the fixed
// quantisation tables they index with.
#include <cstdint>

#include <cstddef>

#include "ppmii/adaptive_cell.h"

namespace ppmii {

// One table of adaptive cells: 2^bits entries (and a spare one) of perEntry cells each.
struct CellTable {
    Cell* cells;
    int bits;
    int perEntry;
};

// log2 of the entry counts of the tables.
constexpr int kBinaryBits[4] = {14, 15, 14, 14};
constexpr int kBinaryHighBits = 9;
constexpr int kFirstBits[4] = {12, 10, 10, 12};
constexpr int kMaskedBits[4] = {11, 12, 13, 13};

// Fixed quantisation tables. levelBucket maps a scaled frequency share (0..257) to a level
// 1..25; runLen[j] counts the entries from j that share its bucket; binIndexBase maps a
// suffix's maxIndex to its part of a binary index.
struct LevelTables {
    uint8_t levelBucket[258];
    uint8_t runLen[258];
    uint8_t binIndexBase[256];
};
constexpr LevelTables buildLevelTables() {
    LevelTables t{};
    int i = 0;
    t.levelBucket[i++] = 1;
    t.levelBucket[i++] = 2;
    for (int v = 3; v <= 24; ++v)
        for (int left = v - 2; left > 0; --left) t.levelBucket[i++] = uint8_t(v);
    while (i < 258) t.levelBucket[i++] = 25;
    for (int j = 0; j < 256; ++j) t.binIndexBase[j] = uint8_t(j == 0 ? 0 : j == 1 ? 2 : j <= 10 ? 4 : 6);
    for (int j = 0; j < 258; ++j) {
        int k = j;
        while (k < 258 && t.levelBucket[k] == t.levelBucket[j]) ++k;
        t.runLen[j] = uint8_t(k - j);
    }
    return t;
}
inline constexpr LevelTables levelTables = buildLevelTables();
inline constexpr const uint8_t (&levelBucket)[258] = levelTables.levelBucket;
inline constexpr const uint8_t (&runLen)[258] = levelTables.runLen;
inline constexpr const uint8_t (&binIndexBase)[256] = levelTables.binIndexBase;

// The adaptive tables of one engine. The cell tables live in one block taken from the
// system (advised for large pages) when the object is made; every table has one spare entry
// at its end, since a far neighbour of the last column may reach the first cell after it.
class EstimatorTables {
public:
    // Raises an error when the system refuses the block.
    EstimatorTables();
    EstimatorTables(const EstimatorTables&) = delete;
    EstimatorTables& operator=(const EstimatorTables&) = delete;
    ~EstimatorTables();

    CellTable binaryTables[4];
    CellTable binaryHighTable;
    CellTable firstTables[4];
    CellTable maskedTables[4];
    Cell escapeTable1[26][1024] = {};
    Cell escapeTable2[26][256] = {};
    // Cells that receive nothing that matters point here.
    Cell scratchCell{0, 4, 0, 0};

    // Cells carry the generation of the model start they belong to in their spare byte; a
    // cell of an older generation is given its start value when it is first touched.
    uint8_t cellGeneration = 0;

    // Sets every table to its start values (lazily: see `live`).
    void reset();
    void refreshCell(Cell* c);
    Cell* live(Cell* c) {
        if (c->spare != cellGeneration) refreshCell(c);
        return c;
    }
    // The same with the generation already at hand (a byte store through any cell would make
    // the compiler reload the member).
    Cell* live(Cell* c, uint8_t generation) {
        if (c->spare != generation) [[unlikely]] refreshCell(c);
        return c;
    }

private:
    // Where each cell table lies and the start values it repeats.
    struct Region {
        const Cell* begin;
        const Cell* end;
        const Cell* pattern;
        size_t period;
    };
    Cell* block = nullptr;
    size_t blockBytes = 0;
    Region regions[13] = {};
};

inline int orderBucket1(int o) { return o < 24 ? 0 : o < 32 ? 1 : o < 40 ? 2 : 3; }
inline int orderBucket2(int o) { return o < 8 ? 0 : o < 18 ? 1 : o < 28 ? 2 : 3; }
inline int orderBucket3(int o) { return o < 3 ? 0 : o < 6 ? 1 : o < 12 ? 2 : 3; }

}  // namespace ppmii
