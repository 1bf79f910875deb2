#include "ppmii/side_predictors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ppmii;

// Runs the two halves around each symbol as the model does, without coding anything.
class SidePredictorsTest : public ::testing::Test {
protected:
    void SetUp() override { side.reset(); }
    std::unique_ptr<SidePredictors> predictors = std::make_unique<SidePredictors>();
    SidePredictors& side = *predictors;
    void feed(int d) {
        side.prepare();
        side.update(d, 1);
        side.finish(d);
    }
};

TEST_F(SidePredictorsTest, FirstStepReadsZeros) {
    side.prepare();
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
        side.prepare();
        const int next = int((w >> (8 * k)) & 255);
        EXPECT_TRUE(side.marked(side.markA, next)) << "byte " << k;
        side.update(next, 1);
        side.finish(next);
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

TEST_F(SidePredictorsTest, HistoryReadsBackAcrossTheWindowMoves) {
    // Long enough for the history window to move twice; every distance the predictors use
    // must still read the symbol coded that many steps before.
    std::vector<int> data;
    for (int i = 0; i < 3 * kHistSize + 123; ++i) data.push_back((i * 131 + i / 7) & 255);
    for (int d : data) feed(d);
    side.prepare();
    const int n = int(data.size());
    for (int k : {1, 2, 15, 16, 1023, 3069, 5114, kHistSize - 1, kHistSize})
        EXPECT_EQ(side.histBack(k), data[n - k]) << "k = " << k;
}

TEST_F(SidePredictorsTest, HintTestMatchesTheFourHintRangesAtEveryStep) {
    // The test reads marks set once a step: it must still agree with the hints themselves,
    // for every symbol, including hints left over from earlier steps.
    for (int i = 0; i < 3000; ++i) {
        side.prepare();
        for (int s = 0; s < 256; ++s) {
            const bool expected = (s >> 2) == side.hint0 || (s >> 3) == side.hint1 || (s >> 2) == side.hint2 ||
                                  (s >> 3) == side.hint3;
            ASSERT_EQ(side.hintTest(s), expected) << "step " << i << ", symbol " << s;
        }
        const int d = (i * 131 + (i >> 3) * 7) & 255;
        side.update(d, 1);
        side.finish(d);
    }
}

TEST_F(SidePredictorsTest, ResetAfterAStreamStartsFromZeroTablesAgain) {
    // The same symbols after a reset must produce the same predictions as the first time,
    // which holds only if the reset cleared every table the first run wrote.
    std::vector<int> data;
    for (int i = 0; i < 5000; ++i) data.push_back("the cat sat on the mat; "[i % 24] ^ (i / 600));
    auto trace = [&] {
        std::vector<int> t;
        for (int d : data) {
            side.prepare();
            t.insert(t.end(), {side.mainPred, side.order2Pred, side.order1Alt, side.hint0, side.hint1, side.hint2,
                               side.hint3, side.confidentPred, side.marked(side.markA, d), side.marked(side.markB, d), side.marked(side.markC, d),
                               side.marked(side.markD, d), side.marked(side.markE, d), side.marked(side.markF, d), side.sparseMarked(d, 1),
                               side.hintTest(d), side.recurrenceTest(d, 11, 110)});
            side.update(d, 1);
            side.finish(d);
        }
        return t;
    };
    const std::vector<int> first = trace();
    side.reset();
    EXPECT_EQ(trace(), first);
}

}  // namespace
