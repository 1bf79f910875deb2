/*
 * Checks the adaptive frequency counter by exact arithmetic, then the tables that store such
 * counters. A counter holds a value, a shift and a countdown to the next shift step: read()
 * estimates value >> shift and decays the value by that share, while grow() and reward() run the
 * countdown and rescale the value when it ends. The table tests call start() before they access a
 * counter, then compare start states and the mapping from index to storage.
 */
#include "ppmstar/adaptive_counters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FreqCounter counterAt(uint32_t value, uint8_t shift, uint8_t countdown) {
    FreqCounter c;
    c.value = value;
    c.shift = shift;
    c.countdown = countdown;
    return c;
}

TEST(FreqCounter, FreshCounterReadsAQuarterAndDecays) {
    FreqCounter c;
    c.start(240);
    EXPECT_EQ(c.read(), 60u);
    // The share read, 240 >> 2 = 60, is taken out and 1 is put back: 240 - 60 + 1 = 181.
    EXPECT_EQ(c.value, 181u);
    EXPECT_EQ(c.shift, 2);
    EXPECT_EQ(c.countdown, 3);
}

TEST(FreqCounter, ReadOfASmallValueEstimatesOne) {
    FreqCounter c = counterAt(3, 2, 3);
    EXPECT_EQ(c.read(), 1u);  // j = 0 reads as 1
    EXPECT_EQ(c.value, 4u);   // nothing decayed, one added
}

TEST(FreqCounter, GrowCountsDownThenDoublesAndRaisesShift) {
    FreqCounter c;
    c.start(100);
    c.grow(6);
    c.grow(6);
    EXPECT_EQ(c.countdown, 1);
    EXPECT_EQ(c.value, 100u);
    c.grow(6);
    EXPECT_EQ(c.value, 200u);
    EXPECT_EQ(c.shift, 3);
    EXPECT_EQ(c.countdown, 8);
}

TEST(FreqCounter, RewardAtAShiftStepScalesTheSumByTwoAndAHalf) {
    // Countdown 1 makes this call a shift step. The amount is added before scaling: 111 * 2 + 111
    // / 2 = 222 + 55 = 277.
    FreqCounter c = counterAt(101, 4, 1);
    c.reward(10, 7);
    EXPECT_EQ(c.value, 277u);  // (101 + 10) * 2.5 rounded down
    EXPECT_EQ(c.shift, 5);
    EXPECT_EQ(c.countdown, 32);

    FreqCounter big = counterAt(0x3FFFFFFF, 4, 1);
    big.reward(1, 7);  // above 2^30 - 1: no scaling, but the shift still steps
    EXPECT_EQ(big.value, 0x40000000u);
    EXPECT_EQ(big.shift, 5);

    // Scaling 2^30 - 1 gives 2684354557, which still fits in 32 bits.
    FreqCounter edge = counterAt(0x3FFFFFFE, 4, 1);
    edge.reward(1, 7);  // exactly 2^30 - 1 is still scaled
    EXPECT_EQ(edge.value, 0x3FFFFFFFu * 2u + 0x3FFFFFFFu / 2u);
}

TEST(FreqCounter, RewardBetweenStepsAddsAndCountsDown) {
    FreqCounter c = counterAt(50, 3, 5);
    c.reward(7, 7);
    EXPECT_EQ(c.value, 57u);
    EXPECT_EQ(c.countdown, 4);
    EXPECT_EQ(c.shift, 3);
}

TEST(FreqCounter, AtMaxShiftGrowDoesNothingAndRewardOnlyAdds) {
    FreqCounter c;
    c.start(16);
    int steps = 0;
    // The bound of 10000 makes a shift that stops rising fail the test instead of hanging it.
    while (c.shift < 6 && steps < 10000) {
        c.grow(6);
        ++steps;
    }
    ASSERT_EQ(c.shift, 6);
    EXPECT_EQ(steps, 3 + 8 + 16 + 32);  // the countdowns of shifts 2, 3, 4, 5
    const FreqCounter before = c;
    for (int i = 0; i < 300; ++i) c.grow(6);
    EXPECT_EQ(c.value, before.value);
    EXPECT_EQ(c.countdown, before.countdown);
    c.reward(9, 6);
    EXPECT_EQ(c.value, before.value + 9);
    EXPECT_EQ(c.shift, 6);
}

// countdown is 8 bits: 2^8 and 2^9 are stored as 0, which then counts 256 steps.
TEST(FreqCounter, EightBitCountdownCountsTwoHundredFiftySixStepsAtShiftsEightAndNine) {
    // Countdown 1 at shift 7 makes the first call the step to shift 8. A stored 0 wraps to 255 on
    // the next decrement, so shift 9 also lasts 256 steps and not 512.
    FreqCounter c = counterAt(1000, 7, 1);
    c.grow(10);
    ASSERT_EQ(c.shift, 8);
    EXPECT_EQ(c.countdown, 0);
    for (int shift = 8; shift <= 9; ++shift) {
        int steps = 0;
        while (c.shift == shift) {
            c.grow(10);
            ++steps;
        }
        EXPECT_EQ(steps, 256) << "shift " << shift;
    }
    EXPECT_EQ(c.shift, 10);
}

TEST(FreqCounter, AddChangesOnlyTheValue) {
    // With countdown 1, grow() or reward() would step the shift here; add() must not.
    FreqCounter c = counterAt(10, 3, 1);
    c.add(5);
    EXPECT_EQ(c.value, 15u);
    EXPECT_EQ(c.shift, 3);
    EXPECT_EQ(c.countdown, 1);
}

TEST(CounterTables, StartSetsEveryTableToItsStartState) {
    CounterTables t;
    t.start();
    const uint32_t sizes[] = {131072, 32768, 262144, 524288, 262144, 131072, 32768,
                              262144, 32768,  2097152, 1048576, 2097152, 1048576};
    const uint32_t starts[] = {240, 240, 200, 320, 200, 200, 96, 96, 80, 8, 16, 12, 16};
    for (int i = 0; i < kCounterTableCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kCounterTableSpecs[i].size, sizes[i]);
        EXPECT_EQ(kCounterTableSpecs[i].startValue, starts[i]);
        for (uint32_t index : {0u, sizes[i] - 1}) {
            const FreqCounter& c = t.at(CounterTable(i), index);
            EXPECT_EQ(c.value, starts[i]);
            EXPECT_EQ(c.shift, 2);
            EXPECT_EQ(c.countdown, 3);
        }
    }
    t.symD(1048575).add(7);
    t.missA(0).read();
    t.start();  // a second stream starts from scratch
    EXPECT_EQ(t.symD(1048575).value, 16u);
    EXPECT_EQ(t.missA(0).value, 240u);
    t.release();
    EXPECT_FALSE(t.allocated());
}

// Storage order is a permutation of each table: every index has its own counter, and no
// table reaches into another.
TEST(CounterTables, EveryIndexHasItsOwnCounterInsideItsTable) {
    CounterTables t;
    t.start();
    const FreqCounter* first = &t.at(CounterTable::MissA, 0);
    uint64_t offset = 0;
    for (int i = 0; i < kCounterTableCount; ++i) {
        SCOPED_TRACE(i);
        const uint32_t size = kCounterTableSpecs[i].size;
        std::vector<bool> used(size);
        for (uint32_t index = 0; index < size; ++index) {
            const uint32_t s = CounterTables::slot(CounterTable(i), index);
            // The range check has to precede the access to used[s].
            ASSERT_LT(s, size);
            ASSERT_FALSE(used[s]) << "index " << index;
            used[s] = true;
        }
        // Index 0 need not sit in slot 0, so its slot is subtracted to get the table's base. Each
        // base must lie right after the previous table: table 1 starts 131072 counters after the
        // first.
        EXPECT_EQ(&t.at(CounterTable(i), 0) - CounterTables::slot(CounterTable(i), 0), first + offset);
        offset += size;
    }
}

}  // namespace
