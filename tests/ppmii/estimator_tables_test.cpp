/*
 * Pins the estimator tables to fixed expected numbers and checks the arithmetic of a cell's
 * countdown step. The reset test runs two rounds on one EstimatorTables object: reset() opens a
 * round, cells are read through live(), and two of them are overwritten at the end so that the
 * second round shows whether reset() restores them. The quantisation tables and countdownStep()
 * need no such object and are checked directly.
 */
#include "ppmii/estimator_tables.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ppmii;

// Takes the cell through live(), like the other table reads here, and returns a copy, so the
// result is a snapshot that later writes to the table can't change. The entry is widened to size_t
// before it is multiplied by perEntry.
Cell startValue(EstimatorTables& tables, const CellTable& t, int entry, int column) {
    return *tables.live(t.cells + size_t(entry) * t.perEntry + column);
}

// Samples sit where a table steps or levels off: inputs 3 and 4 share bucket 4, and 255 and 257
// share bucket 25 while 254 is still in 24.
TEST(EstimatorTables, QuantisationTables) {
    EXPECT_EQ(levelBucket[0], 1);
    EXPECT_EQ(levelBucket[1], 2);
    EXPECT_EQ(levelBucket[2], 3);
    EXPECT_EQ(levelBucket[3], 4);
    EXPECT_EQ(levelBucket[4], 4);
    EXPECT_EQ(levelBucket[254], 24);
    EXPECT_EQ(levelBucket[255], 25);
    EXPECT_EQ(levelBucket[257], 25);
    EXPECT_EQ(runLen[3], 2);
    EXPECT_EQ(runLen[4], 1);
    EXPECT_EQ(runLen[255], 3);
    EXPECT_EQ(binIndexBase[0], 0);
    EXPECT_EQ(binIndexBase[1], 2);
    EXPECT_EQ(binIndexBase[10], 4);
    EXPECT_EQ(binIndexBase[11], 6);
}

// Every start value the design lists, read through a fresh generation of every table; two
// cells trained in the first round must be back at their start values in the second.
TEST(EstimatorTables, StartValuesAfterEachReset) {
    auto tables = std::make_unique<EstimatorTables>();
    Cell escapeStart{}, binaryStart{};
    for (int round = 0; round < 2; ++round) {
        tables->reset();
        // These pointers are taken right after reset() and used until the end of the round, so
        // they must point at the live cells and not at copies.
        Cell* trainedEscape = tables->live(&tables->escapeTable1[3][9]);
        Cell* trainedBinary = tables->live(tables->binaryTables[0].cells + 2);
        if (round == 0) {
            // Copied by value, because the cell behind the pointer is overwritten at the end of
            // this round.
            escapeStart = *trainedEscape;
            binaryStart = *trainedBinary;
        } else {
            EXPECT_EQ(trainedEscape->value, escapeStart.value);
            EXPECT_EQ(trainedEscape->shift, escapeStart.shift);
            EXPECT_EQ(trainedEscape->countdown, escapeStart.countdown);
            EXPECT_EQ(trainedBinary->value, binaryStart.value);
            EXPECT_EQ(trainedBinary->shift, binaryStart.shift);
            EXPECT_EQ(trainedBinary->countdown, binaryStart.countdown);
        }
        const uint32_t binaryCell2[8] = {2148, 3096, 1224, 1761, 875, 1192, 825, 1013};
        for (int k = 0; k < 4; ++k)
            for (int w = 0; w < 16; ++w) {
                // Column 2 has its own start value for the first eight w and a shared one after
                // that: w = 3 expects 1761 with countdown 7, w = 12 expects 2208 with countdown 6.
                Cell c = startValue(*tables, tables->binaryTables[k], 32 * 5 + w, 2);
                EXPECT_EQ(c.value, w < 8 ? binaryCell2[w] : 2208u) << "table " << k << " w " << w;
                EXPECT_EQ(c.shift, 4);
                EXPECT_EQ(c.countdown, w < 8 ? 7 : 6);
            }
        EXPECT_EQ(startValue(*tables, tables->binaryHighTable, 100, 2).value, 3855u);
        EXPECT_EQ(startValue(*tables, tables->binaryHighTable, 100, 26).value, 3996u);
        EXPECT_EQ(startValue(*tables, tables->binaryHighTable, 100, 26).countdown, 12);
        const uint32_t state[24] = {248,  264,  279,  309,  354,  414,  489,  580,  685,  806,  941,  1092,
                                    1257, 1438, 1634, 1845, 2071, 2312, 2568, 2839, 3125, 3426, 3742, 4073};
        // Cells start at column 2, hence the index c - 2: column 2 expects 248 and column 25
        // expects 4073. Both kinds of table must hold the same sequence.
        for (int c = 2; c <= 25; ++c) {
            EXPECT_EQ(startValue(*tables, tables->firstTables[2], 7, c).value, state[c - 2]) << "first, cell " << c;
            EXPECT_EQ(startValue(*tables, tables->maskedTables[3], 8000, c).value, state[c - 2]) << "masked, cell " << c;
            EXPECT_EQ(startValue(*tables, tables->maskedTables[3], 8000, c).countdown, 8);
        }
        const uint32_t escape1[6] = {112, 168, 224, 280, 392, 560};
        const uint32_t escape2[6] = {128, 160, 192, 256, 352, 480};
        for (int level = 1; level <= 6; ++level) {
            Cell a = *tables->live(&tables->escapeTable1[level][777]);
            Cell b = *tables->live(&tables->escapeTable2[level][200]);
            EXPECT_EQ(a.value, escape1[level - 1]);
            EXPECT_EQ(b.value, escape2[level - 1]);
            EXPECT_EQ(a.shift, 3);
            EXPECT_EQ(a.countdown, 2);
            EXPECT_EQ(b.countdown, 5);
        }
        // Levels outside 1 to 6 are sampled too: here value is the byte 9 repeated four times, and
        // the next line finds 9 in shift.
        EXPECT_EQ(tables->live(&tables->escapeTable1[0][5])->value, 0x09090909u);
        EXPECT_EQ(tables->live(&tables->escapeTable2[25][5])->shift, 9);
        // Train the two cells; the next reset must bring them back.
        *trainedEscape = Cell{1, 1, trainedEscape->spare, 1};
        *trainedBinary = Cell{1, 1, trainedBinary->spare, 1};
        // A second live() call within the same round must keep the trained value; only a reset may
        // bring the start value back.
        ASSERT_EQ(tables->live(&tables->escapeTable1[3][9])->value, 1u);
        ASSERT_EQ(tables->live(tables->binaryTables[0].cells + 2)->value, 1u);
    }
}

TEST(EstimatorTables, CountdownGainsPrecisionKeepingTheRatio) {
    Cell c{200, 4, 0, 1};
    countdownStep(&c, 7);
    EXPECT_EQ(c.shift, 5);
    EXPECT_EQ(c.value, 400u);
    EXPECT_EQ(c.countdown, 7 << 2) << "1 <= value >> shift <= 254: K << (old shift - 2)";
    // 255 << 4 shifted back by 4 gives 255, just above the 1 to 254 band, so the expected
    // countdown is 7 << 10 = 7168 where the first cell, at the same shift, gets 28.
    Cell top{255u << 4, 4, 0, 1};
    countdownStep(&top, 7);
    EXPECT_EQ(top.countdown, 7 << 10);
    Cell zero{100, 10, 0, 1};
    countdownStep(&zero, 10);
    EXPECT_EQ(zero.countdown, 10 << 10) << "value >> shift = 0: K << old shift";
    // Same shift as the zero case, but value >> shift is 100 and so inside the band: 10 << (10 -
    // 2) = 2560 instead of 10240.
    Cell wide{100u << 10, 10, 0, 1};
    countdownStep(&wide, 10);
    EXPECT_EQ(wide.countdown, 10 << 8);
}

}  // namespace
