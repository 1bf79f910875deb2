/*
 * Checks the functions that turn the coding state into indices of the counter tables. The
 * quantisers come first, since the indices are built from their small classes; then come indices
 * worked out by hand, and a random sweep that compares indices with the table sizes. A
 * CounterContext carries the state shared by all indices and points to the side tables and the
 * last-seen arrays, while a DeterministicShape or ContextShape describes the node being coded. The
 * last test checks that indices follow the side tables as these advance and restart.
 */
#include "ppmstar/counter_indices.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "ppmstar/presets.h"

namespace {

TEST(Quantisers, BaseThreeBoundaries) {
    // Each pair of neighbours straddles a threshold: q steps up just above 3, 8, 27, 81 and 243.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {3, 0},   {4, 1},   {8, 1},   {9, 2},   {27, 2},
                                                   {28, 3},  {81, 3},  {82, 4},  {243, 4}, {244, 5}, {256, 5}};
    for (auto [x, expected] : cases) EXPECT_EQ(q(x), expected) << "q(" << x << ")";
}

TEST(Quantisers, BitLength) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}};
    for (auto [x, expected] : cases) EXPECT_EQ(bitLength(x), expected) << "bitLength(" << x << ")";
}

TEST(Quantisers, TablesAgreeWithTheDefinitions) {
    for (uint32_t x = 0; x <= 256; ++x)
        EXPECT_EQ(q(x), uint32_t((x > 3) + (x > 8) + (x > 27) + (x > 81) + (x > 243))) << x;
    // The reference calls q only up to 256 and uses class 5 beyond that, so d = 305, which leaves
    // 257, still gives 48 + 5 = 53.
    for (uint32_t d = 0; d < 2000; ++d) EXPECT_EQ(recencyClass(d), d <= 48 ? d : 48 + (d - 48 > 256 ? 5 : q(d - 48))) << d;
}

TEST(Quantisers, RecencyClassRunsFrom0To53) {
    // Distances up to 48 keep their own class; after that q of the excess is added. For 52 the
    // excess is 4, giving 48 + 1 = 49; for 100 it is 52, giving 48 + 3 = 51.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {48, 48},  {49, 48},  {51, 48},       {52, 49},
                                                   {100, 51}, {291, 52}, {292, 53}, {304, 53}, {305, 53},
                                                   {0xFFFFFFFF, 53}};
    for (auto [d, expected] : cases) EXPECT_EQ(recencyClass(d), expected) << "recencyClass(" << d << ")";
}

TEST(Quantisers, DistClassReadsTheBucketOfTheDistance) {
    // The bucket number is the bit length of the absolute difference from lastByte, so equal bytes
    // read bucket 0 and the largest difference, 255, reads bucket 8.
    DistRecord r{};
    r.lastByte = 100;
    r.bucket[0] = 5;
    r.bucket[3] = 7;
    r.bucket[8] = 9;
    EXPECT_EQ(distClass(r, 100), 5u);
    EXPECT_EQ(distClass(r, 94), 7u);   // |94 - 100| = 6, bit length 3
    EXPECT_EQ(distClass(r, 255), 9u);  // 155, bit length 8
}

// A coding context over side tables at sideCount 0: every byte counts as predicted by all
// three groups, every pair slot holds 0.
struct Fixture {
    std::unique_ptr<SideTables> side = std::make_unique<SideTables>();
    int32_t lastSeen[256] = {}, prevSeen[256] = {};
    CounterContext x{};
    // x holds raw pointers to the side tables and to this object's own arrays, so a Fixture has to
    // stay in place while x is used.
    Fixture() {
        side->start();
        x.side = side.get();
        x.classTable = kTextClasses.data();
        x.lastSeen = lastSeen;
        x.prevSeen = prevSeen;
    }
};

TEST(CounterIndices, HandWorkedCases) {
    // All cases share one x, and each changes only some of its fields. Their order matters: c1,
    // k1, k2 and detRun set here still hold in the last case.
    Fixture f;
    CounterContext& x = f.x;
    x.c1 = 65;
    x.top2 = 180;
    x.k1 = 4;
    x.k2 = 2;
    x.k3 = 4;
    x.detRun = 2;

    DeterministicShape d{};
    d.ch = 200;
    // HitA: 16 * (65 + 256 * (2 * 8 + 1)) + ((180 >> 2) & 15)
    EXPECT_EQ(hitAIndex(x, d), 70685u);

    d.ch = 'e';
    d.childIsLeaf = true;
    d.childCount = 200;
    d.len = 1;
    d.nodeDepth = 2;
    // MissA: Z = 15, a = 4 + 20 + 50 + 1920, u = 3 (50 > 32), h = q(10) = 2
    EXPECT_EQ(missAIndex(x, d), (4u * 1994 + 3) * 8 + 2);

    ContextShape c{};
    c.n = 3;
    c.total = 40;
    c.depth = 3;
    c.lastSymbol = 10;
    x.top2 = 5;
    // EscC: b = 0, V3 = 1 + 2 * (1 + 2 * (0 + 2 * 1)) = 11
    EXPECT_EQ(escCIndex(x, c, 2), 8u * (5 + 256 * 11));

    // The two nested sums are bit fields: 13 has bits 0, 2 and 3 set. The 180 in the expected
    // value is a multiplier, as top2 is 5 by now. The low part, 144 + 360 + 12 = 516, stays below
    // 1024 and so cannot spill into the bits of V1.
    c.n = 2;
    c.total = 100;
    c.suffixCountMinusOne = 9;
    // EscA: V1 = 1 + 2 * (0 + 2 * (1 + 2 * 1)) = 13; 36*4 + 180*2 + 0 + 6*q(9)
    EXPECT_EQ(escAIndex(x, c), 1024u * 13 + 144 + 360 + 12);

    ContextShape sc{};
    sc.n = 3;
    sc.depth = 5;
    sc.lastSymbol = 'a';
    x.k3 = 0;
    x.head = 100;
    f.lastSeen[uint8_t('b')] = 60;
    f.prevSeen[uint8_t('b')] = 20;  // periodic: 100 - 60 = 60 - 20
    // SymC: V = 2 * (1 + 4 + 8) = 26; U = 2 * (2 * (2 * 53 + 1) + 1) + 1 = 431; base 74
    EXPECT_EQ(symCIndex(x, sc, 'b'), 4096u * 431 + 74);
}

TEST(CounterIndices, RootEscapesUseOnlyTheChildCounts) {
    // The expected values are bare quantiser classes: 5 is q(256) for the child count and 2 is
    // q(9) for the last argument of escCIndex. No other term may be added at the root.
    Fixture f;
    ContextShape c{};
    c.isRoot = true;
    c.n = 256;
    EXPECT_EQ(escAIndex(f.x, c), 5u);
    EXPECT_EQ(escBIndex(f.x, c), 5u);
    EXPECT_EQ(escCIndex(f.x, c, 9), 2u);
}

// 12 * n * d of a deep context with many children wraps in 32 bits: both tests then hold.
TEST(CounterIndices, EscapeProductsWrapInThirtyTwoBits) {
    Fixture f;
    ContextShape c{};
    c.n = 256;
    c.depth = 1 << 23;
    c.total = 100;
    // 12 * 2^8 * 2^23 is 6 * 2^32, which is 0 in 32 bits. V1 sits above the low 10 bits of the
    // index, and all four of its bits are expected: 1 + 2 * 7 = 15.
    const uint32_t v1 = (escAIndex(f.x, c) >> 10) & 15;
    EXPECT_EQ(v1, 1u + 2 * (1 + 2 * (1 + 2 * 1)));
}

// Every index lies inside its table for every input in range, whatever the side state.
TEST(CounterIndices, EveryIndexStaysInsideItsTable) {
    Fixture f;
    std::mt19937 rng(12345);
    // Half of the draws take a listed extreme and half a uniform value from lo to hi, both
    // included, so that edges meet often in one trial. The fixed seed makes a failure repeatable.
    auto pick = [&](std::initializer_list<int32_t> extremes, int32_t lo, int32_t hi) {
        if (rng() % 2) return *(extremes.begin() + rng() % extremes.size());
        return lo + int32_t(rng() % uint32_t(hi - lo + 1));
    };
    uint32_t maxSeen[kCounterTableCount] = {};
    // A failed ASSERT_LT returns from this lambda only, so the sweep goes on and the bad index
    // never enters maxSeen.
    auto check = [&](CounterTable t, uint32_t index) {
        ASSERT_LT(index, kCounterTableSpecs[int(t)].size) << "table " << int(t);
        maxSeen[int(t)] = std::max(maxSeen[int(t)], index);
    };
    for (int state = 0; state < 2; ++state) {
        if (state == 1)  // predictions now false, pair slots and distance records filled
            for (int i = 0; i < 5000; ++i) {
                f.side->updateDistStats(uint8_t(rng()));
                // Only seven symbols are appended, so pairs recur often and the pair slots get
                // filled with symbols that later trials can hit.
                f.side->appendSideTables(uint8_t(rng() % 7));
            }
        for (int trial = 0; trial < 100000; ++trial) {
            CounterContext& x = f.x;
            x.classTable = kPresets[rng() % kPresetCount].classTable;
            x.c1 = uint8_t(rng());
            x.k1 = uint8_t(rng() % 5);
            x.k2 = uint8_t(rng() % 5);
            x.k3 = uint8_t(rng() % 5);
            x.top2 = uint8_t(rng());
            x.order2Guess = uint8_t(rng());
            x.detRun = uint32_t(pick({0, 1, 2, 1 << 30}, 0, 5));
            x.prevDepth = pick({0, 1, 1 << 24}, 0, 100);
            x.head = pick({0, 1, 1 << 24}, 0, 1 << 24);
            const uint8_t s = uint8_t(rng());
            // Keeps prevSeen <= lastSeen <= head for s, so neither the distance from head nor the
            // gap between the two sightings is negative.
            f.lastSeen[s] = std::min(x.head, pick({0, 1}, 0, 1 << 24));
            f.prevSeen[s] = std::min(f.lastSeen[s], pick({0, 1}, 0, 1 << 24));

            DeterministicShape d{};
            d.ch = s;
            d.nodeDepth = pick({0, 1, 64, 1 << 24}, 0, 300);
            d.len = pick({0, 1, 64, 1 << 24}, 0, 300);
            d.childCount = pick({0, 1, 131, 132, 32767}, 0, 32767);
            d.childIsLeaf = rng() % 2;
            check(CounterTable::MissA, missAIndex(x, d));
            check(CounterTable::MissB, missBIndex(x, d));
            check(CounterTable::MissC, missCIndex(x, d));
            check(CounterTable::HitA, hitAIndex(x, d));
            check(CounterTable::HitB, hitBIndex(x, d));
            check(CounterTable::HitC, hitCIndex(x, d));

            ContextShape c{};
            c.n = pick({1, 2, 255, 256}, 1, 256);
            c.total = pick({0, 1, 16384, 32767}, 0, 32767);
            c.depth = pick({0, 1, 5, 1 << 23, 1 << 24}, 0, 300);
            c.lastSymbol = uint8_t(rng());
            c.isRoot = rng() % 4 == 0;
            c.suffixCountMinusOne = uint8_t(pick({0, 255}, 0, 255));
            c.headSymbol = uint8_t(rng());
            const int32_t count = pick({1, 32767}, 1, 32767);
            check(CounterTable::SymA, symAIndex(x, c, s));
            check(CounterTable::SymB, symBIndex(x, c, s, count));
            check(CounterTable::SymC, symCIndex(x, c, s));
            check(CounterTable::SymD, symDIndex(x, c, s));
            // The four indices can be had from the single functions, from symbolIndices and from a
            // SymbolIndexer. All three routes must agree, or a counter could be read through one
            // and updated through another.
            const SymbolIndices all = symbolIndices(x, c, s, count);
            ASSERT_EQ(all.a, symAIndex(x, c, s));
            ASSERT_EQ(all.b, symBIndex(x, c, s, count));
            ASSERT_EQ(all.c, symCIndex(x, c, s));
            ASSERT_EQ(all.d, symDIndex(x, c, s));
            const SymbolIndices viaIndexer = SymbolIndexer(x, c).all(s, count);
            ASSERT_EQ(viaIndexer.a, all.a);
            ASSERT_EQ(viaIndexer.b, all.b);
            ASSERT_EQ(viaIndexer.c, all.c);
            ASSERT_EQ(viaIndexer.d, all.d);
            check(CounterTable::EscA, escAIndex(x, c));
            check(CounterTable::EscB, escBIndex(x, c));
            check(CounterTable::EscC, escCIndex(x, c, pick({0, 1, 256}, 0, 256)));
        }
    }
    // The formulas reach into the top of the tables they fill (a slip in a multiplier would
    // either overflow or leave them far short).
    EXPECT_GT(maxSeen[int(CounterTable::HitA)], 524288u * 15 / 16);
    EXPECT_GT(maxSeen[int(CounterTable::SymA)], 2097152u * 15 / 16);
    // An index above half the size has the highest index bit set: over 524288 here, and over 16384
    // for EscC.
    EXPECT_GT(maxSeen[int(CounterTable::SymD)], 1048576u / 2);
    EXPECT_GT(maxSeen[int(CounterTable::EscC)], 32768u / 2);
}

}  // namespace

namespace {

// The per-position side facts the indices cache follow the tables: a new position, and a
// restart of the tables at the same position, read them again.
TEST(CounterIndices, CachedSideFactsFollowPositionAndRestart) {
    Fixture f;
    CounterContext& x = f.x;
    ContextShape c{};
    c.n = 1;
    auto hitsOf = [&](uint8_t s) { return (symDIndex(x, c, s) >> 13) & 15; };  // the four pair bits
    EXPECT_EQ(hitsOf(0), 15u);  // empty tables: every slot holds 0
    // The pair a, b is followed by c once and then ends the sequence, so c is what the tables have
    // recorded for the current pair. Slot 0 gives the top of the four bits, hence 8.
    for (uint8_t b : {'a', 'b', 'c', 'a', 'b'}) {
        f.side->updateDistStats(b);
        f.side->appendSideTables(b);
    }
    EXPECT_EQ(hitsOf('c'), 8u);  // slot 0 of (b, a) holds c
    // The same x is used after the restart. If facts from the old position were kept, c would
    // still give 8 and symbol 0 would not hit all four slots.
    f.side->start();
    EXPECT_EQ(hitsOf('c'), 0u);
    EXPECT_EQ(hitsOf(0), 15u);
}

}  // namespace
