#include "ppmstar/side_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Appends like the engine does: distance statistics, then the history tables.
void append(SideTables& t, uint8_t a) {
    t.updateDistStats(a);
    t.appendSideTables(a);
}

std::unique_ptr<SideTables> freshTables() {
    auto t = std::make_unique<SideTables>();
    t->start();
    return t;
}

// Appends filler until sideCount reaches `at`, then byte x (appended at sideCount `at`
// after the increment).
void appendAt(SideTables& t, uint32_t at, uint8_t x, uint8_t filler = 'f') {
    while (t.sideCount() + 1 < at) append(t, filler);
    append(t, x);
}

struct PeriodCase {
    const char* name;
    std::vector<uint32_t> appendsAt;  // sideCount values at which byte X is appended
    int32_t offset;                   // periodOffset after the last one
    uint32_t periodClass;
};

void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

class PeriodDetection : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodDetection, SetsThePeriodAtTheThirdEqualSpacing) {
    const PeriodCase& c = GetParam();
    auto t = freshTables();
    EXPECT_EQ(t->periodOffset(), -1);
    EXPECT_EQ(t->periodClass(), 1u);
    for (size_t i = 0; i < c.appendsAt.size(); ++i) {
        appendAt(*t, c.appendsAt[i], 'X');
        if (i + 1 < c.appendsAt.size()) {
            EXPECT_EQ(t->periodOffset(), -1) << "set early, at " << c.appendsAt[i];
        }
    }
    EXPECT_EQ(t->periodOffset(), c.offset);
    EXPECT_EQ(t->periodClass(), c.periodClass);
}

INSTANTIATE_TEST_SUITE_P(
    SideTables, PeriodDetection,
    ::testing::Values(PeriodCase{"spacing10AfterAnEarlierAppend", {3, 10, 20, 30, 40}, -10, 10},
                      // from an empty record the third append already sets it
                      PeriodCase{"spacing10FromEmpty", {10, 20, 30}, -10, 10},
                      // the empty record reads as an append at 0
                      PeriodCase{"firstAppendsAt7_14_21", {7, 14, 21}, -7, 7},
                      PeriodCase{"spacing3NeverSets", {3, 6, 9, 12, 15}, -1, 1},
                      PeriodCase{"spacing4Sets", {4, 8, 12}, -4, 4},
                      PeriodCase{"spacing62", {62, 124, 186}, -62, 62},
                      PeriodCase{"spacing63UsesBitLength", {63, 126, 189}, -63, 69},
                      PeriodCase{"spacing100", {100, 200, 300}, -100, 70},
                      PeriodCase{"unequalSpacingsKeepNone", {10, 20, 31, 41}, -1, 1},
                      PeriodCase{"spacing32766", {32766, 65532, 98298}, -32766, 78},
                      PeriodCase{"spacing32767TooLong", {32767, 65534, 98301}, -1, 1}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

TEST(SideTables, RingReadsZeroBeforeTheStartAndWrapsAfter32768Bytes) {
    auto t = freshTables();
    EXPECT_EQ(t->recent(1), 0);
    EXPECT_EQ(t->recent(8), 0);
    append(*t, 7);
    append(*t, 9);
    EXPECT_EQ(t->recent(1), 9);
    EXPECT_EQ(t->recent(2), 7);
    EXPECT_EQ(t->recent(3), 0);
    for (uint32_t i = 0; i < 40000; ++i) append(*t, uint8_t(i * 7));
    EXPECT_EQ(t->sideCount(), 40002u);
    EXPECT_EQ(t->recent(1), uint8_t(39999 * 7));
    EXPECT_EQ(t->recent(32768), uint8_t((40000 - 32768) * 7));
}

TEST(SideTables, PeriodBytesBeyondTheRingWrapInsideIt) {
    // Period 20,000: p2 lies 40,000 bytes back, beyond the 32,768-byte ring; it is read
    // from the ring position modulo the ring, 7,232 bytes back.
    auto t = freshTables();
    for (uint32_t i = 0; i < 60000; ++i) {
        const uint32_t at = i + 1;
        append(*t, at % 20000 == 0 ? uint8_t(0xEE) : uint8_t(at % 199));  // filler never 0xEE
    }
    ASSERT_EQ(t->periodOffset(), -20000);
    t->stampPredictions(t->recent(1));
    EXPECT_EQ(t->p1(), t->recent(20000));
    EXPECT_EQ(t->p2(), t->recent(40000 - 32768));
    EXPECT_EQ(t->p3(), t->recent(60000 - 32768));
}

TEST(SideTables, PairSlotsStampTheirGroups) {
    // After "p q r" slot 0 of (q, p) holds r; slot 0 belongs to group B only.
    auto t = freshTables();
    const uint8_t pq[] = {'p', 'q', 'r', 'p', 'q'};
    for (uint8_t b : pq) append(*t, b);
    EXPECT_EQ(t->pairSlot(0, 'q', 'p'), 'r');
    EXPECT_EQ(t->pairSlot(5, 'r', 'p'), 'p');  // 1st and 3rd back before the second p
    t->stampPredictions('q');
    EXPECT_TRUE(t->predictedB('r'));
    EXPECT_FALSE(t->predictedA('r'));
    // Slot 7 (3rd and 6th back) belongs to group A only.
    auto u = freshTables();
    const uint8_t seq[] = {'a', 'x', 'x', 'b', 'y', 'y', 'Z', 'a', 'u', 'u', 'b', 'v', 'v'};
    for (uint8_t b : seq) append(*u, b);
    u->stampPredictions('v');
    EXPECT_EQ(u->pairSlot(7, 'b', 'a'), 'Z');
    EXPECT_TRUE(u->predictedA('Z'));
    EXPECT_FALSE(u->predictedB('Z'));
    EXPECT_FALSE(u->predictedC('Z'));
}

TEST(SideTables, PeriodTablesStampGroupC) {
    // Period 5 over "abcdX" repeated: at the next 'X' the period pair table of (p1, p2)
    // predicts X.
    auto t = freshTables();
    const char* unit = "abcdX";
    for (int rep = 0; rep < 6; ++rep)
        for (int i = 0; i < 5; ++i) {
            t->stampPredictions(t->recent(1));
            append(*t, uint8_t(unit[i]));
        }
    ASSERT_EQ(t->periodOffset(), -5);
    for (int i = 0; i < 4; ++i) {
        t->stampPredictions(t->recent(1));
        append(*t, uint8_t(unit[i]));
    }
    t->stampPredictions(t->recent(1));
    EXPECT_TRUE(t->predictedC('X'));
}

TEST(SideTables, HintTestMatchesTheCoarseContinuation) {
    auto t = freshTables();
    const uint8_t seq[] = {200, 100, 50, 'k', 200, 100, 50};
    for (uint8_t b : seq) append(*t, b);
    EXPECT_TRUE(t->hintTest('k'));
    EXPECT_TRUE(t->hintTest('k' ^ 1));  // same top six bits
    EXPECT_FALSE(t->hintTest(255));
}

TEST(SideTables, DistanceBucketPassing128HalvesAllNine) {
    // With no history update between them, every updateDistStats hits the record of (0, 0).
    auto t = freshTables();
    t->updateDistStats(3);  // |3 - 0| has bit length 2
    t->updateDistStats(0);  // bit length 2 again
    t->updateDistStats(3);  // bucket 2 = 3
    for (int i = 0; i < 128; ++i) t->updateDistStats(3);  // distance 0: bucket 0 up to 128
    const DistRecord& r = t->distRecord(0, 0);
    EXPECT_EQ(r.bucket[0], 128);
    EXPECT_EQ(r.bucket[2], 3);
    EXPECT_EQ(r.sum, 131);
    EXPECT_EQ(r.lastByte, 3);
    t->updateDistStats(3);  // bucket 0 reaches 129
    EXPECT_EQ(r.bucket[0], 64);
    EXPECT_EQ(r.bucket[2], 1);
    EXPECT_EQ(r.sum, 65);
    EXPECT_EQ(&t->currentDist(), &r);
}

TEST(SideTables, StartClearsEverything) {
    auto t = freshTables();
    for (int i = 0; i < 1000; ++i) append(*t, uint8_t(i % 7 == 0 ? 'X' : i));
    t->stampPredictions(1);
    t->start();
    EXPECT_EQ(t->sideCount(), 0u);
    EXPECT_EQ(t->periodOffset(), -1);
    EXPECT_EQ(t->periodClass(), 1u);
    EXPECT_EQ(t->recent(1), 0);
    for (int s = 0; s < 256; ++s) EXPECT_EQ(t->pairSlot(0, uint8_t(s), 0), 0);
    EXPECT_EQ(t->currentDist().sum, 0);
}

}  // namespace
