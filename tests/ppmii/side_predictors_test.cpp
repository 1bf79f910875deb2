#include "ppmii/side_predictors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the two halves around each symbol as the model does, without coding anything.
class SidePredictorsTest : public ::testing::Test {
protected:
    void SetUp() override { resetSidePredictors(); }
    void feed(int d) {
        prepareSidePredictors();
        updateSidePredictors(d, 1);
        finishSidePredictors(d);
    }
};

TEST_F(SidePredictorsTest, FirstStepReadsZeros) {
    prepareSidePredictors();
    EXPECT_EQ(side.stamp, 1u);
    EXPECT_EQ(side.c1, 0);
    EXPECT_EQ(side.mainPred, 0);
    EXPECT_EQ(side.hint0 | side.hint1 | side.hint2 | side.hint3, 0);
    EXPECT_EQ(side.confidentPred, -1);
    EXPECT_EQ(side.noConfident, 1);
    EXPECT_EQ(side.pendingCount, 0u);
}

TEST_F(SidePredictorsTest, RunOfOneSymbolLeavesTheSteadyDifferenceIdle) {
    for (int i = 0; i < 50; ++i) feed('a');
    EXPECT_EQ(side.deltaCount, 1u) << "only the step from 0 to 'a' is a difference";
    for (int i = 0; i < 50; ++i) feed('a');
    EXPECT_EQ(side.deltaCount, 1u);
}

TEST_F(SidePredictorsTest, CounterWordsQueueTheNextWord) {
    // 32-bit little-endian counter 1, 2, 3, ...: the progression test fires and the four
    // bytes of the next word are marked in turn before they are coded.
    uint32_t w = 1;
    for (; w < 40; ++w)
        for (int k = 0; k < 4; ++k) feed(int((w >> (8 * k)) & 255));
    EXPECT_EQ(side.pendingCount, 4u);
    EXPECT_EQ(side.pending, w);
    for (int k = 0; k < 4; ++k) {
        prepareSidePredictors();
        const int next = int((w >> (8 * k)) & 255);
        EXPECT_TRUE(marked(markA, next)) << "byte " << k;
        updateSidePredictors(next, 1);
        finishSidePredictors(next);
    }
}

TEST_F(SidePredictorsTest, RecordLengthNeedsFourEqualGaps) {
    // 'x' every 7 positions, other bytes varied so that no other symbol repeats regularly.
    std::vector<int> data;
    for (int i = 0; i < 60; ++i) data.push_back(i % 7 == 0 ? 'x' : 100 + (i * 37) % 150);
    int occurrences = 0;
    for (int d : data) {
        feed(d);
        if (d != 'x') continue;
        ++occurrences;
        if (occurrences < 4) {
            EXPECT_NE(side.LB, 7) << "after " << occurrences << " occurrences";
            EXPECT_NE(side.LA, 7);
        } else if (occurrences == 4) {
            EXPECT_EQ(side.LB, 7);
            EXPECT_EQ(side.dB, -7);
        } else {
            EXPECT_EQ(side.LA, 7) << "the candidate length confirmed again becomes the main one";
            EXPECT_EQ(side.dA, -7);
            break;
        }
    }
}

}  // namespace
