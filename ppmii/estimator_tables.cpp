#include "ppmii/estimator_tables.h"

#include "ppmii/model_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/virtual_memory.h"

Cell scratchCell;

namespace {

// All cell tables live in one block taken from the system and advised for large pages
// before first use. Every table has one spare entry at its end: a far neighbour of the
// last column may reach the first cell of the following entry.
Cell* nextCells = nullptr;

constexpr int kBinaryBits[4] = {14, 15, 14, 14};
constexpr int kFirstBits[4] = {12, 10, 10, 12};
constexpr int kMaskedBits[4] = {11, 12, 13, 13};

size_t cellsFor(int bits, int perEntry) { return ((size_t(1) << bits) + 1) * perEntry; }

void allocate(CellTable& t, int bits, int perEntry, int l1, int l2, int k) {
    t = CellTable{nextCells, bits, perEntry, l1, l2, k};
    nextCells += cellsFor(bits, perEntry);
}

const bool tablesAllocated = [] {
    size_t total = cellsFor(9, 28);
    for (int i = 0; i < 4; ++i)
        total += cellsFor(kBinaryBits[i], 17) + cellsFor(kFirstBits[i], 28) + cellsFor(kMaskedBits[i], 28);
    void* block = platform::reserveMemory(total * sizeof(Cell));
    if (!block) std::abort();
    adviseHugePages(block, total * sizeof(Cell));
    nextCells = static_cast<Cell*>(block);
    for (int i = 0; i < 4; ++i) {
        allocate(binaryTables[i], kBinaryBits[i], 17, 8, 7, 7);
        allocate(firstTables[i], kFirstBits[i], 28, 11, 8, 10);
        allocate(maskedTables[i], kMaskedBits[i], 28, 11, 8, 10);
    }
    allocate(binaryHighTable, 9, 28, 7, 6, 7);
    int v = 1, left = 0, i = 0;
    levelBucket[i++] = 1;
    levelBucket[i++] = 2;
    for (v = 3; v <= 24; ++v)
        for (left = v - 2; left > 0; --left) levelBucket[i++] = uint8_t(v);
    while (i < 258) levelBucket[i++] = 25;
    for (int j = 0; j < 256; ++j) binIndexBase[j] = uint8_t(j == 0 ? 0 : j == 1 ? 2 : j <= 10 ? 4 : 6);
    for (int j = 0; j < 258; ++j) {
        int k = j;
        while (k < 258 && levelBucket[k] == levelBucket[j]) ++k;
        runLen[j] = uint8_t(k - j);
    }
    return true;
}();

int firstIndexAtLeast(int value) {
    for (int i = 0; i < 258; ++i)
        if (levelBucket[i] >= value) return i;
    return 257;
}

void fillRows(CellTable& t, const Cell* pattern, int patternEntries) {
    size_t rowBytes = size_t(t.perEntry) * sizeof(Cell);
    size_t entries = (size_t(1) << t.bits) + 1;
    for (size_t e = 0; e < entries; e += patternEntries) {
        size_t n = std::min<size_t>(patternEntries, entries - e);
        std::memcpy(t.cells + e * t.perEntry, pattern, n * rowBytes);
    }
}

}  // namespace

CellTable binaryTables[4];
CellTable binaryHighTable;
CellTable firstTables[4];
CellTable maskedTables[4];
Cell escapeTable1[26][1024];
Cell escapeTable2[26][256];
uint8_t levelBucket[258];
uint8_t runLen[258];

uint8_t binIndexBase[256];

void resetEstimatorTables() {
    (void)tablesAllocated;
    static const uint32_t B[8] = {15581, 7999, 22975, 18675, 25761, 23228, 26162, 24657};
    Cell pattern[32 * 28];
    std::memset(pattern, 0, sizeof pattern);
    for (int e = 0; e < 32; ++e) {
        for (int c = 0; c < 17; ++c) {
            Cell& cell = pattern[e * 17 + c];
            cell = Cell{0, 4, 0, 0};
            if (c < 2 || c > 15) continue;
            if (e >= 8 && e < 16) {
                cell.value = (32768 - 30208 / c) >> 3;
                cell.countdown = 6;
            } else {
                cell.value = (32768 - 2 * B[e % 8] / c) >> 3;
                cell.countdown = 7;
            }
        }
    }
    for (CellTable& t : binaryTables) fillRows(t, pattern, 32);

    for (int c = 0; c < 28; ++c) {
        pattern[c] = Cell{0, 4, 0, 0};
        if (c >= 2 && c <= 26) pattern[c] = Cell{uint32_t((65536 + 4096 * (c - 2)) / (c + 15)), 4, 0, 12};
    }
    fillRows(binaryHighTable, pattern, 1);

    for (int c = 0; c < 28; ++c) {
        pattern[c] = Cell{0, 4, 0, 0};
        if (c >= 2 && c <= 25) pattern[c] = Cell{uint32_t((firstIndexAtLeast(c) * 16384 + 245760) / 1088 + 8), 4, 0, 8};
    }
    for (CellTable& t : firstTables) fillRows(t, pattern, 1);
    for (CellTable& t : maskedTables) fillRows(t, pattern, 1);

    const Cell edge{0x09090909u, 9, 9, 0x0909};
    for (int block = 0; block < 26; ++block) {
        Cell c1 = edge, c2 = edge;
        if (block >= 1 && block <= 24) {
            c1 = Cell{uint32_t(56 * firstIndexAtLeast(block) + 112), 3, 0, 2};
            c2 = Cell{uint32_t(32 * firstIndexAtLeast(block + 1) + 96), 3, 0, 5};
        }
        for (Cell& c : escapeTable1[block]) c = c1;
        for (Cell& c : escapeTable2[block]) c = c2;
    }
    scratchCell = Cell{0, 4, 0, 0};
}
