/*
 * Works out the start values of the adaptive cells at compile time and places the cell tables in
 * one block. The constructor carves up that block and records in `regions` which pattern each
 * table repeats. No table is filled in advance: reset() moves cellGeneration on, and
 * refreshCell(), called from live() when a cell's stamp differs, copies in the start value for the
 * cell's position. So reset() must come before a model's first access, and cells must be reached
 * through live().
 */
#include "ppmii/estimator_tables.h"

#include <cstring>

#include "base/error.h"
#include "platform/virtual_memory.h"

namespace ppmii {

namespace {

size_t cellsFor(int bits, int perEntry) { return ((size_t(1) << bits) + 1) * perEntry; }

// levelBucket never decreases, so the first hit is the lowest index of that level: 3 gives 2, 4
// gives 3 and 5 gives 5.
constexpr int firstIndexAtLeast(int value) {
    for (int i = 0; i < 258; ++i)
        if (levelBucket[i] >= value) return i;
    return 257;
}

// Start values: binary tables repeat every 32 entries, the others hold one row for all.
struct StartValues {
    Cell binary[32 * 17];
    Cell high[28];
    Cell state[28];
    Cell escape1[26];
    Cell escape2[26];
};

constexpr StartValues buildStartValues() {
    StartValues v{};
    constexpr uint32_t B[8] = {15581, 7999, 22975, 18675, 25761, 23228, 26162, 24657};
    for (int e = 0; e < 32; ++e) {
        for (int c = 0; c < 17; ++c) {
            Cell& cell = v.binary[e * 17 + c];
            cell = Cell{0, 4, 0, 0};
            // Columns 0, 1 and 16 are edges; skipping them also keeps c = 0 out of the divisions.
            // For e = 8 and c = 2 the first field is (32768 - 15104) >> 3 = 2208.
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
            // Block 3 has first index 2, giving 56 * 2 + 112 = 224; escapeTable2 looks one level
            // higher, index 3, giving 32 * 3 + 96 = 192.
            v.escape1[block] = Cell{uint32_t(56 * firstIndexAtLeast(block) + 112), 3, 0, 2};
            v.escape2[block] = Cell{uint32_t(32 * firstIndexAtLeast(block + 1) + 96), 3, 0, 5};
        }
    }
    return v;
}

constexpr StartValues startValues = buildStartValues();

}  // namespace

EstimatorTables::EstimatorTables() {
    // This sum must cover the same tables as the allocate calls below, or the carving would run
    // past the block.
    size_t total = cellsFor(kBinaryHighBits, 28);
    for (int i = 0; i < 4; ++i)
        total += cellsFor(kBinaryBits[i], 17) + cellsFor(kFirstBits[i], 28) + cellsFor(kMaskedBits[i], 28);
    blockBytes = total * sizeof(Cell);
    void* p = platform::reserveMemory(blockBytes);
    if (!p) raiseError("memory allocation failed");
    platform::adviseHugePages(p, blockBytes);
    block = static_cast<Cell*>(p);
    Cell* next = block;
    auto allocate = [&](CellTable& t, int bits, int perEntry) {
        t = CellTable{next, bits, perEntry};
        next += cellsFor(bits, perEntry);
    };
    for (int i = 0; i < 4; ++i) {
        allocate(binaryTables[i], kBinaryBits[i], 17);
        allocate(firstTables[i], kFirstBits[i], 28);
        allocate(maskedTables[i], kMaskedBits[i], 28);
    }
    allocate(binaryHighTable, kBinaryHighBits, 28);
    // A binary table repeats 32 entries of 17 cells, the others one entry of 28 cells.
    int n = 0;
    auto add = [&](const CellTable& t, const Cell* pattern, size_t period) {
        regions[n++] = Region{t.cells, t.cells + cellsFor(t.bits, t.perEntry), pattern, period};
    };
    for (int i = 0; i < 4; ++i) add(binaryTables[i], startValues.binary, 32 * 17);
    add(binaryHighTable, startValues.high, 28);
    for (int i = 0; i < 4; ++i) add(firstTables[i], startValues.state, 28);
    for (int i = 0; i < 4; ++i) add(maskedTables[i], startValues.state, 28);
}

EstimatorTables::~EstimatorTables() { platform::releaseMemory(block, blockBytes); }

void EstimatorTables::refreshCell(Cell* c) {
    Cell fresh{0, 4, 0, 0};  // the scratch cell
    bool found = false;
    for (const Region& r : regions)
        if (c >= r.begin && c < r.end) {
            // Entry 35, column 5 of a binary table is offset 35 * 17 + 5 = 600; 600 % 544 = 56,
            // which is entry 3, column 5 of the pattern.
            fresh = r.pattern[size_t(c - r.begin) % r.period];
            found = true;
            break;
        }
    if (!found) {
        if (c >= &escapeTable1[0][0] && c < &escapeTable1[0][0] + 26 * 1024)
            fresh = startValues.escape1[(c - &escapeTable1[0][0]) / 1024];
        else if (c >= &escapeTable2[0][0] && c < &escapeTable2[0][0] + 26 * 256)
            fresh = startValues.escape2[(c - &escapeTable2[0][0]) / 256];
    }
    fresh.spare = cellGeneration;
    *c = fresh;
}

// A new generation makes every cell read as its start value on first touch, so a model
// start costs nothing however large the tables are. After 255 starts the stamps are reset.
void EstimatorTables::reset() {
    cellGeneration += 1;
    if (cellGeneration == 0) {
        // The 8-bit counter has wrapped. A cell stamped 255 starts ago would now pass for current,
        // so all stamps return to 0, which no started model uses.
        std::memset(block, 0, blockBytes);
        std::memset(escapeTable1, 0, sizeof escapeTable1);
        std::memset(escapeTable2, 0, sizeof escapeTable2);
        cellGeneration = 1;
    }
    scratchCell = Cell{0, 4, cellGeneration, 0};
}

}  // namespace ppmii
