#include "ppmii/estimator_tables.h"

#include "ppmii/binary_estimate.h"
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

size_t cellsFor(int bits, int perEntry) { return ((size_t(1) << bits) + 1) * perEntry; }

void allocate(CellTable& t, int bits, int perEntry, int l1, int l2, int k) {
    t = CellTable{nextCells, bits, perEntry, l1, l2, k};
    nextCells += cellsFor(bits, perEntry);
}

const bool tablesAllocated = [] {
    size_t total = cellsFor(kBinaryHighBits, 28);
    for (int i = 0; i < 4; ++i)
        total += cellsFor(kBinaryBits[i], 17) + cellsFor(kFirstBits[i], 28) + cellsFor(kMaskedBits[i], 28);
    void* block = platform::reserveMemory(total * sizeof(Cell));
    if (!block) std::abort();
    platform::adviseHugePages(block, total * sizeof(Cell));
    nextCells = static_cast<Cell*>(block);
    for (int i = 0; i < 4; ++i) {
        allocate(binaryTables[i], kBinaryBits[i], 17, 8, 7, 7);
        allocate(firstTables[i], kFirstBits[i], 28, 11, 8, 10);
        allocate(maskedTables[i], kMaskedBits[i], 28, 11, 8, 10);
    }
    allocate(binaryHighTable, kBinaryHighBits, 28, 7, 6, 7);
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

uint8_t cellGeneration = 0;

namespace {

// Start values: binary tables repeat every 32 entries, the others hold one row for all.
struct StartValues {
    Cell binary[32 * 17];
    Cell high[28];
    Cell state[28];
    Cell escape1[26];
    Cell escape2[26];
};

StartValues buildStartValues() {
    StartValues v{};
    static const uint32_t B[8] = {15581, 7999, 22975, 18675, 25761, 23228, 26162, 24657};
    for (int e = 0; e < 32; ++e) {
        for (int c = 0; c < 17; ++c) {
            Cell& cell = v.binary[e * 17 + c];
            cell = Cell{0, 4, 0, 0};
            if (c < 2 || c > 15) continue;
            if (e >= 8 && e < 16)
                cell = Cell{uint32_t((32768 - 30208 / c) >> 3), 4, 0, 6};
            else
                cell = Cell{uint32_t((32768 - 2 * B[e % 8] / c) >> 3), 4, 0, 7};
        }
    }
    for (int c = 0; c < 28; ++c) {
        v.high[c] = Cell{0, 4, 0, 0};
        if (c >= 2 && c <= 26) v.high[c] = Cell{uint32_t((65536 + 4096 * (c - 2)) / (c + 15)), 4, 0, 12};
        v.state[c] = Cell{0, 4, 0, 0};
        if (c >= 2 && c <= 25) v.state[c] = Cell{uint32_t((firstIndexAtLeast(c) * 16384 + 245760) / 1088 + 8), 4, 0, 8};
    }
    const Cell edge{0x09090909u, 9, 9, 0x0909};
    for (int block = 0; block < 26; ++block) {
        v.escape1[block] = v.escape2[block] = edge;
        if (block >= 1 && block <= 24) {
            v.escape1[block] = Cell{uint32_t(56 * firstIndexAtLeast(block) + 112), 3, 0, 2};
            v.escape2[block] = Cell{uint32_t(32 * firstIndexAtLeast(block + 1) + 96), 3, 0, 5};
        }
    }
    return v;
}

const StartValues& startValues() {
    static const StartValues v = buildStartValues();
    return v;
}

// Where each table lies and the start values it repeats: a binary table repeats 32 entries
// of 17 cells, the others one entry of 28 cells.
struct Region {
    const Cell* begin;
    const Cell* end;
    const Cell* pattern;
    size_t period;
};

struct RegionList {
    Region regions[13];
};

RegionList buildRegions() {
    const StartValues& v = startValues();
    RegionList list{};
    int n = 0;
    auto add = [&](const CellTable& t, const Cell* pattern, size_t period) {
        list.regions[n++] = Region{t.cells, t.cells + cellsFor(t.bits, t.perEntry), pattern, period};
    };
    for (int i = 0; i < 4; ++i) add(binaryTables[i], v.binary, 32 * 17);
    add(binaryHighTable, v.high, 28);
    for (int i = 0; i < 4; ++i) add(firstTables[i], v.state, 28);
    for (int i = 0; i < 4; ++i) add(maskedTables[i], v.state, 28);
    return list;
}

}  // namespace

void refreshCell(Cell* c) {
    static const RegionList list = buildRegions();
    const StartValues& v = startValues();
    Cell fresh{0, 4, 0, 0};  // the scratch cell
    bool found = false;
    for (const Region& r : list.regions)
        if (c >= r.begin && c < r.end) {
            fresh = r.pattern[size_t(c - r.begin) % r.period];
            found = true;
            break;
        }
    if (!found) {
        if (c >= &escapeTable1[0][0] && c < &escapeTable1[0][0] + 26 * 1024)
            fresh = v.escape1[(c - &escapeTable1[0][0]) / 1024];
        else if (c >= &escapeTable2[0][0] && c < &escapeTable2[0][0] + 26 * 256)
            fresh = v.escape2[(c - &escapeTable2[0][0]) / 256];
    }
    fresh.spare = cellGeneration;
    *c = fresh;
}

// A new generation makes every cell read as its start value on first touch, so a model
// start costs nothing however large the tables are. After 255 starts the stamps are reset.
void resetEstimatorTables() {
    (void)tablesAllocated;
    dropPendingBinary();
    cellGeneration += 1;
    if (cellGeneration == 0) {
        for (const CellTable* t : {&binaryTables[0], &binaryTables[1], &binaryTables[2], &binaryTables[3],
                                   &binaryHighTable, &firstTables[0], &firstTables[1], &firstTables[2],
                                   &firstTables[3], &maskedTables[0], &maskedTables[1], &maskedTables[2],
                                   &maskedTables[3]})
            std::memset(t->cells, 0, ((size_t(1) << t->bits) + 1) * t->perEntry * sizeof(Cell));
        std::memset(escapeTable1, 0, sizeof escapeTable1);
        std::memset(escapeTable2, 0, sizeof escapeTable2);
        cellGeneration = 1;
    }
    scratchCell = Cell{0, 4, cellGeneration, 0};
}
