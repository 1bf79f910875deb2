#include "ppmii/model_memory.h"

#include <gtest/gtest.h>

namespace {

using namespace ppmii;

class ModelMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.reservePool(1);
        memory.initUnits();
    }
    uint32_t units(uint32_t n) { return n * kUnitSize; }
    ModelMemory memory;
    // Uses up the never-used gap so that later requests must come from lists or text.
    void exhaustGap() {
        while (memory.hiUnit - memory.loUnit >= kUnitSize) {
            uint32_t left = (memory.hiUnit - memory.loUnit) / kUnitSize;
            int c = kClassCount - 1;
            while (indexToUnits[c] > left) --c;
            ASSERT_NE(memory.allocUnits(indexToUnits[c]), 0u);
        }
    }
};

TEST_F(ModelMemoryTest, ClassTablesCoverEveryRequest) {
    EXPECT_EQ(indexToUnits[0], 1);
    EXPECT_EQ(indexToUnits[4], 6);
    EXPECT_EQ(indexToUnits[8], 15);
    EXPECT_EQ(indexToUnits[12], 28);
    EXPECT_EQ(indexToUnits[37], 128);
    for (int n = 1; n <= 128; ++n) {
        int c = unitsToIndex[n - 1];
        EXPECT_GE(indexToUnits[c], n);
        if (c > 0) {
            EXPECT_LT(indexToUnits[c - 1], n) << "class of " << n << " is not the smallest";
        }
    }
}

TEST_F(ModelMemoryTest, StartStateSplitsThePoolAndUsesNothing) {
    const uint32_t s = 1 << 20;
    EXPECT_EQ(memory.textPtr, 0u);
    EXPECT_EQ(memory.hiUnit, s);
    EXPECT_EQ(memory.unitsStart, s - 84 * (s / 96));
    EXPECT_EQ(memory.loUnit, memory.unitsStart);
    EXPECT_EQ(memory.usedMemory(), 0u);
    EXPECT_EQ(memory.base[s], 1) << "marker past the pool end";
}

TEST_F(ModelMemoryTest, SameSizeReusesThePool) {
    uint64_t before = memory.reservations;
    uint8_t* base = memory.base;
    memory.reservePool(1);
    EXPECT_EQ(memory.reservations, before);
    EXPECT_EQ(memory.base, base);
}

TEST_F(ModelMemoryTest, FreedBlockIsReusedLastInFirstOut) {
    uint32_t a = memory.allocUnits(3), b = memory.allocUnits(3);
    memory.freeUnits(a, 3);
    memory.freeUnits(b, 3);
    EXPECT_EQ(memory.allocUnits(3), b);
    EXPECT_EQ(memory.allocUnits(3), a);
    EXPECT_EQ(memory.usedMemory(), uint64_t(units(6)));
}

TEST_F(ModelMemoryTest, ShrinkSplitsTheRemainderIntoFreeLists) {
    uint32_t p = memory.allocUnits(15);  // class 8
    uint32_t q = memory.shrinkUnits(p, 15, 2);
    EXPECT_EQ(q, p) << "no block of the new class was free: split in place";
    // 13 units left over: a 12-unit block and a 1-unit block.
    EXPECT_EQ(memory.freeCount[7], 1u);
    EXPECT_EQ(memory.freeCount[0], 1u);
    EXPECT_EQ(memory.usedMemory(), uint64_t(units(2)));
}

TEST_F(ModelMemoryTest, ExpandMovesOnlyAcrossClassBoundaries) {
    uint32_t p = memory.allocUnits(5);  // class 4 holds 6 units
    EXPECT_EQ(memory.expandUnits(p, 5), p);
    memory.poolAt(p)[0] = 42;
    uint32_t q = memory.expandUnits(p, 6);
    EXPECT_NE(q, p);
    EXPECT_EQ(memory.poolAt(q)[0], 42);
    EXPECT_EQ(memory.freeCount[4], 1u);
}

TEST_F(ModelMemoryTest, GlueMergesNeighboursButNotAcrossTheGap) {
    // Three neighbouring blocks freed, then a request that only a merged block can serve.
    uint32_t a = memory.allocUnits(128), b = memory.allocUnits(128), c = memory.allocUnits(4);
    ASSERT_EQ(b, a + units(128));
    ASSERT_EQ(c, b + units(128));
    memory.freeUnits(a, 128);
    memory.freeUnits(b, 128);
    memory.freeUnits(c, 4);
    // `c` ends at loUnit: its run must not swallow the never-used gap behind it.
    memory.glueCount = 0;
    memory.glueFreeBlocks();
    // 260 units: cut into 128 + 128 + 4, never joined with the unused gap beyond loUnit.
    EXPECT_EQ(memory.freeCount[37], 2u);
    EXPECT_EQ(memory.freeCount[3], 1u);
    EXPECT_EQ(memory.glueCount, 8192u);
    EXPECT_EQ(memory.usedMemory(), 0u);
}

TEST_F(ModelMemoryTest, GlueStopsAtThePoolEnd) {
    exhaustGap();
    // The last block ends exactly at the pool end; freeing it and gluing must not read on.
    uint32_t last = memory.hiUnit - units(4);
    memory.freeUnits(last, 4);
    memory.glueCount = 0;
    memory.glueFreeBlocks();
    EXPECT_EQ(memory.freeCount[3], 1u);
    EXPECT_EQ(memory.freeHead[3], last);
}

TEST_F(ModelMemoryTest, TextAreaServesWhenListsAndGapAreEmpty) {
    exhaustGap();
    memory.glueCount = 1;  // no merging before the fallback
    uint32_t before = memory.unitsStart;
    uint32_t p = memory.allocUnits(1);
    EXPECT_EQ(p, before - kUnitSize);
    EXPECT_EQ(memory.unitsStart, p);
    // Leave exactly 12 bytes between textPtr and unitsStart: the next request fails.
    memory.textPtr = memory.unitsStart - kUnitSize;
    memory.glueCount = 1;
    EXPECT_EQ(memory.allocUnits(1), 0u);
    memory.textPtr = memory.unitsStart - kUnitSize - 1;
    memory.glueCount = 1;
    EXPECT_NE(memory.allocUnits(1), 0u);
}

TEST_F(ModelMemoryTest, ExpandTextAreaReturnsFreeBlocksAtTheBottom) {
    uint32_t a = memory.allocUnits(2), b = memory.allocUnits(2);
    memory.allocUnits(1);
    memory.freeUnits(a, 2);
    memory.freeUnits(b, 2);
    memory.expandTextArea();
    EXPECT_EQ(memory.unitsStart, a + units(4));
    EXPECT_EQ(memory.freeCount[1], 0u);
    EXPECT_EQ(memory.freeHead[1], 0u);
}

TEST(ModelMemoryFigures, AuxiliaryMemoryIs39Mb) {
    EXPECT_EQ(kAuxiliaryMemoryBytes, 7340032u + 11141120u + 114688u + 11739136u);
    EXPECT_EQ(auxiliaryMemoryMb(), 39);
}

}  // namespace
