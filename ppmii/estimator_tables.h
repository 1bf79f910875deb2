#pragma once
// Tables of adaptive cells used by the binary, state and escape estimates, and the fixed
// quantisation tables they index with.
#include <cstdint>

#include "ppmii/adaptive_cell.h"

struct CellTable {
    Cell* cells;
    int bits;      // log2 of the entry count
    int perEntry;  // cells per entry
    int limit1, limit2, factor;
};

// Cells touched by one estimator for the decision in progress.
struct CellTouch {
    Cell* main;
    Cell* nearCells[2];  // binary reads; a state read's neighbours lie beside its main cell
    Cell* farCells[2];
    Cell* indexCells[15];
    int indexCount;  // binary reads: how many of indexCells a young cell trains
    int farCount;    // 2 while the far cells are trained, else 0
    bool young;      // the neighbourhood is trained (its decay may be pending)
    int s1, s2;
    uint32_t p;
};

// log2 of the entry counts of the tables.
constexpr int kBinaryBits[4] = {14, 15, 14, 14};
constexpr int kBinaryHighBits = 9;
constexpr int kFirstBits[4] = {12, 10, 10, 12};
constexpr int kMaskedBits[4] = {11, 12, 13, 13};

extern CellTable binaryTables[4];
extern CellTable binaryHighTable;
extern CellTable firstTables[4];
extern CellTable maskedTables[4];
extern Cell escapeTable1[26][1024];
extern Cell escapeTable2[26][256];

extern uint8_t levelBucket[258];
extern uint8_t runLen[258];
extern uint8_t binIndexBase[256];

// Sets every estimation table to its start values (lazily: see `live`).
void resetEstimatorTables();

// Cells carry the generation of the model start they belong to in their spare byte; a
// cell of an older generation is given its start value when it is first touched.
extern uint8_t cellGeneration;
void refreshCell(Cell* c);
inline Cell* live(Cell* c) {
    if (c->spare != cellGeneration) refreshCell(c);
    return c;
}
// The same with the generation already at hand (a byte store through any cell would make the
// compiler reload the global).
inline Cell* live(Cell* c, uint8_t generation) {
    if (c->spare != generation) [[unlikely]] refreshCell(c);
    return c;
}

inline int orderBucket1(int o) { return o < 24 ? 0 : o < 32 ? 1 : o < 40 ? 2 : 3; }
inline int orderBucket2(int o) { return o < 8 ? 0 : o < 18 ? 1 : o < 28 ? 2 : 3; }
inline int orderBucket3(int o) { return o < 3 ? 0 : o < 6 ? 1 : o < 12 ? 2 : 3; }
