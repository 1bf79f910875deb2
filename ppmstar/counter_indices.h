#pragma once
// Index of every adaptive counter table, built from the context's shape, the coding
// history, its classes and the side predictions. The functions take plain values (tree
// fields and coding state read by the caller), so they do not depend on the tree's layout.
// Every index stays inside its table for all inputs in range (classes 0..4, child counts
// 1..256, counts below 2^15); each bound is asserted.
#include <cassert>
#include <cstdint>

#include "ppmstar/adaptive_counters.h"
#include "ppmstar/side_tables.h"

// Base-3 quantiser for 0 <= x <= 256: 0 for x <= 3, 1 for 4..8, 2 for 9..27, 3 for 28..81,
// 4 for 82..243, 5 for 244..256.
// The quantisers are read from small tables: the coder evaluates them for every child.
struct QuantiserTables {
    uint8_t q[257];
    uint8_t recency[306];  // recencyClass of 0..305; every larger distance is class 53
    constexpr QuantiserTables() : q(), recency() {
        for (uint32_t x = 0; x <= 256; ++x) q[x] = uint8_t((x > 3) + (x > 8) + (x > 27) + (x > 81) + (x > 243));
        for (uint32_t d = 0; d < 306; ++d) recency[d] = uint8_t(d <= 48 ? d : 48 + (d - 48 > 256 ? 5 : q[d - 48]));
    }
};
inline constexpr QuantiserTables kQuantisers{};

inline uint32_t q(uint32_t x) {
    assert(x <= 256);
    return kQuantisers.q[x];
}

// Recency class 0..53 of a symbol last coded `sinceLast` = head - lastSeen[s] bytes ago:
// the distance itself up to 48, then 48 + q(distance - 48), 53 beyond 48 + 256.
inline uint32_t recencyClass(uint32_t sinceLast) { return kQuantisers.recency[sinceLast < 305 ? sinceLast : 305]; }

// Bucket of R for the distance of s from R's last byte.
inline uint32_t distClass(const DistRecord& r, uint8_t s) {
    return r.bucket[bitLength(uint32_t(s > r.lastByte ? s - r.lastByte : r.lastByte - s))];
}

// Everything the engine knows at the start of a symbol, filled once per symbol.
struct CounterContext {
    const SideTables* side;     // sideCount, predA/B/C, pairSlot, hintTest, currentDist
    const uint8_t* classTable;  // the preset's byte classes
    uint8_t c1, k1, k2, k3;     // newest coded symbol and the classes of c1..c3 (0..4)
    uint8_t top2;               // top two bits of c4..c1, c1's in bits 1..0
    uint8_t order2Guess;        // order2Table[pair]
    uint32_t detRun;            // consecutive deterministic hits
    int32_t prevDepth;          // depth(prevNode)
    int32_t head;               // window head
    const int32_t* lastSeen;    // 256 entries: head when each symbol was last coded
    const int32_t* prevSeen;    // 256 entries: the time before

    // Side-table values that are the same for every child of a symbol, read once per
    // position on first use instead of once per child.
    struct SideFacts {
        uint32_t validFor = 0;     // sideCount + 1 of the position they were read at; 0 none
        uint32_t generation = 0;   // the side tables' start count at that time
        const DistRecord* dist;    // R = distStats[r1][r2]
        uint8_t pair[4];           // pairPredTable slot j for the SymD keys, j = 0..3
        uint8_t hint[4];           // the four hint values of hintTest
        uint8_t slot5, slot6;      // HitB: slot 5 of (r1, r3), slot 6 of (r2, r4)
    };
    mutable SideFacts facts;

    const SideFacts& sideFacts() const {
        if (facts.validFor != side->sideCount() + 1 || facts.generation != side->generation()) fillSideFacts();
        return facts;
    }
    void fillSideFacts() const {
        const SideTables& t = *side;
        const uint8_t r1 = t.recent(1), r2 = t.recent(2), r3 = t.recent(3), r4 = t.recent(4), r5 = t.recent(5);
        facts.dist = &t.currentDist();
        facts.pair[0] = t.pairSlot(0, r1, r2);
        facts.pair[1] = t.pairSlot(1, r2, r3);
        facts.pair[2] = t.pairSlot(2, r3, r4);
        facts.pair[3] = t.pairSlot(3, r4, r5);
        for (int k = 0; k < 4; ++k) facts.hint[k] = t.hintValue(k);
        facts.slot5 = t.pairSlot(5, r1, r3);
        facts.slot6 = t.pairSlot(6, r2, r4);
        facts.validFor = t.sideCount() + 1;
        facts.generation = t.generation();
    }
};

// The deterministic candidate (N, K, len) and the predicted symbol ch.
struct DeterministicShape {
    int32_t nodeDepth;   // depth(N)
    int32_t len;         // length inside K's edge
    int32_t childCount;  // count(K), 0..32767
    bool childIsLeaf;    // K is a leaf
    uint8_t ch;
};

// The context N being coded.
struct ContextShape {
    int32_t n;                    // number of children (1..256)
    int32_t total;                // total(N)
    int32_t depth;                // depth(N)
    uint8_t lastSymbol;           // lastSymbol(N)
    bool isRoot;
    uint8_t suffixCountMinusOne;  // childCountMinusOne(S), S the suffix node (unused at the root)
    uint8_t headSymbol;           // symbol of N's head child

    // q(n) and the symbol base without the child's class, ((((q(n)*5 + k3)*5 + k2)*5 + k1)*5),
    // made on first use: the same for every child of the context within one symbol.
    struct Cached {
        uint32_t qn = UINT32_MAX;
        uint32_t prefix = 0;
    };
    mutable Cached cached;
    const Cached& cachedFor(const CounterContext& x) const {
        if (cached.qn == UINT32_MAX) {
            const uint32_t qn = q(uint32_t(n));
            cached.prefix = (((qn * 5 + x.k3) * 5 + x.k2) * 5 + x.k1) * 5;
            cached.qn = qn;
        }
        return cached;
    }
};

// Products of the index formulas are 32-bit signed; they wrap (two's complement) rather
// than overflow, so deep contexts with many children give the same index on every build.
inline int32_t mul32(uint32_t a, uint32_t b) { return int32_t(a * b); }

inline uint32_t absDiff(uint8_t a, uint8_t b) { return uint32_t(a > b ? a - b : b - a); }

// Length class of L2 = len + depth(N): 0..7.
inline uint32_t lengthClass(int32_t l2) {
    return uint32_t(l2 > 0) + (l2 > 1) + (l2 > 3) + (l2 > 8) + (l2 > 16) + (l2 > 32) + (l2 > 64);
}

// q of a count that may lie above 32: 3 there (q(28..32) is 3 as well).
inline uint32_t countClass(uint32_t c) { return c > 32 ? 3 : q(c); }
// q of a length that may lie above 256: 5 there.
inline uint32_t lengthQ(uint32_t l) { return l > 256 ? 5 : q(l); }

inline uint32_t classTriple(const CounterContext& x, uint32_t kc) { return kc + 5u * x.k1 + 25u * x.k2; }

inline uint32_t missAIndex(const CounterContext& x, const DeterministicShape& d) {
    const SideTables& side = *x.side;
    const uint32_t kc = x.classTable[d.ch];
    const uint32_t z = uint32_t(side.predictedA(d.ch)) + 2u * side.predictedC(d.ch) + 4u * d.childIsLeaf +
                       8u * (x.detRun > 1);
    const uint32_t a = classTriple(x, kc) + 128u * z;
    const uint32_t u = countClass(uint32_t(d.childCount) >> 2);
    const uint32_t h = lengthQ(uint32_t(mul32(4, uint32_t(d.len)) + mul32(3, uint32_t(d.nodeDepth))));
    const uint32_t index = (4 * a + u) * 8 + h;
    assert(index < kCounterTableSpecs[int(CounterTable::MissA)].size);
    return index;
}

inline uint32_t missBIndex(const CounterContext& x, const DeterministicShape& d) {
    const uint32_t kc = x.classTable[d.ch];
    const DistRecord& r = *x.sideFacts().dist;
    const uint32_t y = uint32_t(x.k3 == kc) + 2u * (2 * distClass(r, d.ch) > r.sum) + 4u * (x.detRun > 0);
    const uint32_t a = classTriple(x, kc) + 128u * y;
    const uint32_t u = countClass(uint32_t(d.childCount) >> 1);
    const uint32_t index = (4 * a + u) * 8 + lengthClass(d.len + d.nodeDepth);
    assert(index < kCounterTableSpecs[int(CounterTable::MissB)].size);
    return index;
}

inline uint32_t missCIndex(const CounterContext& x, const DeterministicShape& d) {
    const SideTables& side = *x.side;
    const uint32_t v = uint32_t(d.nodeDepth < x.prevDepth) + 2u * side.predictedB(d.ch) + 4u * (x.detRun > 0);
    const uint32_t w = x.top2 + 256u * ((d.ch >> 6) + 4 * v);
    const uint32_t u = countClass(uint32_t(d.childCount) >> 2);
    const uint32_t h = lengthQ(uint32_t(d.nodeDepth + mul32(5, uint32_t(d.len))));
    const uint32_t index = (4 * w + u) * 8 + h;
    assert(index < kCounterTableSpecs[int(CounterTable::MissC)].size);
    return index;
}

inline uint32_t hitAIndex(const CounterContext& x, const DeterministicShape& d) {
    const uint32_t index =
        16u * (x.c1 + 256u * (2u * (d.ch & 63) + x.side->predictedA(d.ch))) + ((x.top2 >> 2) & 15);
    assert(index < kCounterTableSpecs[int(CounterTable::HitA)].size);
    return index;
}

inline uint32_t hitBIndex(const CounterContext& x, const DeterministicShape& d) {
    const SideTables& side = *x.side;
    const uint8_t ch = d.ch;
    const uint8_t sA = x.sideFacts().slot5;
    const uint8_t sB = x.sideFacts().slot6;
    const uint32_t e1 = uint32_t(sB == ch) + 2u * (sA == ch) + 4u * d.childIsLeaf;
    const uint32_t e2 = uint32_t(x.order2Guess == ch) + 2 * e1;
    const uint32_t e3 = uint32_t(side.predictedC(ch)) + 2 * e2;
    const uint32_t e4 = uint32_t(absDiff(x.c1, ch) < 16) + 2 * e3;
    const uint32_t e5 = uint32_t(ch < 64) + (ch < 192) + 4 * e4;
    const uint32_t w = uint32_t(d.nodeDepth > x.prevDepth) + 2 * e5;
    const int32_t l2 = d.len + d.nodeDepth;
    const uint32_t index =
        uint32_t(l2 > 0) + (l2 > 1) + (l2 > 5) + 4 * (classTriple(x, x.classTable[ch]) + 128 * w);
    assert(index < kCounterTableSpecs[int(CounterTable::HitB)].size);
    return index;
}

inline uint32_t hitCIndex(const CounterContext& x, const DeterministicShape& d) {
    const uint32_t index = 2u * (256u * x.c1 + d.ch) + (d.ch == x.order2Guess);
    assert(index < kCounterTableSpecs[int(CounterTable::HitC)].size);
    return index;
}

// The part of the symbol indices shared by SymB, SymC and SymD: below 4,096.
inline uint32_t symbolBase(const CounterContext& x, const ContextShape& c, uint8_t s) {
    const uint32_t base = c.cachedFor(x).prefix + x.classTable[s];
    assert(base < 4096);
    return base;
}

// The four symbol indices of one child. Each formula is also available alone below; the
// coder computes all four at once so that shared inputs are read once.
struct SymbolIndices {
    uint32_t a, b, c, d;  // SymA, SymB, SymC, SymD
};

namespace counter_parts {

inline uint32_t symA(const CounterContext& x, const ContextShape& c, uint8_t s, uint32_t ks, uint32_t predA) {
    return (uint32_t(s) << 13) + (predA << 12) + (uint32_t(x.k1 == ks) << 11) + c.cachedFor(x).qn +
           (uint32_t(x.top2) << 3);
}

inline uint32_t symBHigh(const CounterContext& x, const ContextShape& c, uint8_t s, int32_t count,
                         const DistRecord& r) {
    const uint32_t small = mul32(uint32_t(count), uint32_t(c.n)) < mul32(4, uint32_t(c.total));
    const uint32_t rc = recencyClass(uint32_t(x.head) - uint32_t(x.lastSeen[s]));
    return 2u * (rc + 64u * small) + (2 * distClass(r, s) > r.sum);
}

inline uint32_t symCHigh(const CounterContext& x, const ContextShape& c, uint8_t s, uint32_t predB) {
    const uint32_t mag = absDiff(s, c.lastSymbol);
    const uint32_t last = uint32_t(x.lastSeen[s]);
    const uint32_t periodic = uint32_t(x.head) - last == last - uint32_t(x.prevSeen[s]);
    const uint32_t v = uint32_t(mag == 0) + 2u * ((s >> 6) + 4u * predB + 8u * (s > c.lastSymbol));
    return 2 * (2 * (2 * (2 * v + (mag == 1)) + (int64_t(mag) < int64_t(c.depth) + 16)) + periodic) + (c.depth > 4);
}

inline uint32_t symDHigh(const CounterContext::SideFacts& f, uint8_t s, uint32_t predA, uint32_t predB,
                         uint32_t predC) {
    const uint32_t e = uint32_t(f.pair[3] == s) + 2u * (f.pair[2] == s) + 4u * (f.pair[1] == s) +
                       8u * (f.pair[0] == s) + 16u * predB + 32u * predA + 64u * predC;
    const uint32_t hint = (f.hint[0] == (s >> 2)) | (f.hint[1] == (s >> 3)) | (f.hint[2] == (s >> 2)) |
                          (f.hint[3] == (s >> 3));
    return 2 * e + hint;
}

}  // namespace counter_parts

inline SymbolIndices symbolIndices(const CounterContext& x, const ContextShape& c, uint8_t s, int32_t count) {
    const SideTables& side = *x.side;
    const CounterContext::SideFacts& f = x.sideFacts();
    const uint32_t ks = x.classTable[s];
    const uint32_t base = c.cachedFor(x).prefix + ks;
    const uint32_t predA = side.predictedA(s), predB = side.predictedB(s), predC = side.predictedC(s);
    SymbolIndices ix;
    ix.a = counter_parts::symA(x, c, s, ks, predA);
    ix.b = (counter_parts::symBHigh(x, c, s, count, *f.dist) << 12) + base;
    ix.c = (counter_parts::symCHigh(x, c, s, predB) << 12) + base;
    ix.d = (counter_parts::symDHigh(f, s, predA, predB, predC) << 12) + base;
    assert(base < 4096);
    assert(ix.a < kCounterTableSpecs[int(CounterTable::SymA)].size);
    assert(ix.b < kCounterTableSpecs[int(CounterTable::SymB)].size);
    assert(ix.c < kCounterTableSpecs[int(CounterTable::SymC)].size);
    assert(ix.d < kCounterTableSpecs[int(CounterTable::SymD)].size);
    return ix;
}

inline uint32_t symAIndex(const CounterContext& x, const ContextShape& c, uint8_t s) {
    const uint32_t index = counter_parts::symA(x, c, s, x.classTable[s], x.side->predictedA(s));
    assert(index < kCounterTableSpecs[int(CounterTable::SymA)].size);
    return index;
}

inline uint32_t symBIndex(const CounterContext& x, const ContextShape& c, uint8_t s, int32_t count) {
    const uint32_t index = (counter_parts::symBHigh(x, c, s, count, *x.sideFacts().dist) << 12) + symbolBase(x, c, s);
    assert(index < kCounterTableSpecs[int(CounterTable::SymB)].size);
    return index;
}

inline uint32_t symCIndex(const CounterContext& x, const ContextShape& c, uint8_t s) {
    const uint32_t index = (counter_parts::symCHigh(x, c, s, x.side->predictedB(s)) << 12) + symbolBase(x, c, s);
    assert(index < kCounterTableSpecs[int(CounterTable::SymC)].size);
    return index;
}

inline uint32_t symDIndex(const CounterContext& x, const ContextShape& c, uint8_t s) {
    const SideTables& side = *x.side;
    const uint32_t high =
        counter_parts::symDHigh(x.sideFacts(), s, side.predictedA(s), side.predictedB(s), side.predictedC(s));
    const uint32_t index = (high << 12) + symbolBase(x, c, s);
    assert(index < kCounterTableSpecs[int(CounterTable::SymD)].size);
    return index;
}

// The four symbol indices of the children of one context, with everything that depends only
// on the context and the position read once when the indexer is made: the coder makes one
// per context and asks it for every child (the same values as symAIndex .. symDIndex).
class SymbolIndexer {
public:
    SymbolIndexer(const CounterContext& x, const ContextShape& c)
        : facts(x.sideFacts()),
          classTable(x.classTable),
          lastSeen(x.lastSeen),
          prevSeen(x.prevSeen),
          predA(x.side->predATable()),
          predB(x.side->predBTable()),
          predC(x.side->predCTable()),
          sideCount(x.side->sideCount()),
          head(uint32_t(x.head)),
          n(uint32_t(c.n)),
          total4(mul32(4, uint32_t(c.total))),
          depth(c.depth),
          lastSymbol(c.lastSymbol),
          k1(x.k1),
          prefix(c.cachedFor(x).prefix),
          aLow(c.cachedFor(x).qn + (uint32_t(x.top2) << 3)) {}

    SymbolIndices all(uint8_t s, int32_t count) const {
        const uint32_t ks = classTable[s];
        const uint32_t base = prefix + ks;
        const uint32_t pA = predA[s] == sideCount, pB = predB[s] == sideCount, pC = predC[s] == sideCount;
        SymbolIndices ix;
        ix.a = (uint32_t(s) << 13) + (pA << 12) + (uint32_t(k1 == ks) << 11) + aLow;
        ix.b = (highB(s, count) << 12) + base;
        ix.c = (highC(s, pB) << 12) + base;
        ix.d = (counter_parts::symDHigh(facts, s, pA, pB, pC) << 12) + base;
        assert(ix.a < kCounterTableSpecs[int(CounterTable::SymA)].size);
        assert(ix.b < kCounterTableSpecs[int(CounterTable::SymB)].size);
        assert(ix.c < kCounterTableSpecs[int(CounterTable::SymC)].size);
        assert(ix.d < kCounterTableSpecs[int(CounterTable::SymD)].size);
        return ix;
    }
    uint32_t symA(uint8_t s) const { return all(s, 1).a; }
    uint32_t symB(uint8_t s, int32_t count) const { return all(s, count).b; }
    uint32_t symC(uint8_t s) const { return all(s, 1).c; }
    uint32_t symD(uint8_t s) const { return all(s, 1).d; }

private:
    uint32_t highB(uint8_t s, int32_t count) const {
        const uint32_t small = mul32(uint32_t(count), n) < total4;
        const uint32_t rc = recencyClass(head - uint32_t(lastSeen[s]));
        const DistRecord& r = *facts.dist;
        return 2u * (rc + 64u * small) + (2 * distClass(r, s) > r.sum);
    }
    uint32_t highC(uint8_t s, uint32_t pB) const {
        const uint32_t mag = absDiff(s, lastSymbol);
        const uint32_t last = uint32_t(lastSeen[s]);
        const uint32_t periodic = head - last == last - uint32_t(prevSeen[s]);
        const uint32_t v = uint32_t(mag == 0) + 2u * ((s >> 6) + 4u * pB + 8u * (s > lastSymbol));
        return 2 * (2 * (2 * (2 * v + (mag == 1)) + (int64_t(mag) < int64_t(depth) + 16)) + periodic) + (depth > 4);
    }

    CounterContext::SideFacts facts;
    const uint8_t* classTable;
    const int32_t* lastSeen;
    const int32_t* prevSeen;
    const uint32_t* predA;
    const uint32_t* predB;
    const uint32_t* predC;
    uint32_t sideCount, head, n;
    int32_t total4, depth;
    uint8_t lastSymbol, k1;
    uint32_t prefix, aLow;
};

inline uint32_t escAIndex(const CounterContext& x, const ContextShape& c) {
    const uint32_t n = uint32_t(c.n);
    if (c.isRoot) return q(n);
    const uint32_t d = uint32_t(c.depth);
    const int32_t t = c.total;
    const uint32_t v1 =
        uint32_t(x.k1 == x.k3) + 2u * ((c.depth > 3) + 2u * ((mul32(3 * n, d) < t) + 2u * (mul32(12 * n, d) < t)));
    // The quantiser takes S's child count minus one here, not its child count.
    const uint32_t index = 36u * x.k1 + 180u * x.k2 + q(n) + 6u * q(c.suffixCountMinusOne) + 1024u * v1;
    assert(index < kCounterTableSpecs[int(CounterTable::EscA)].size);
    return index;
}

inline uint32_t escBIndex(const CounterContext& x, const ContextShape& c) {
    const uint32_t n = uint32_t(c.n);
    if (c.isRoot) return q(n);
    const int32_t t = c.total;
    const uint32_t v2 =
        uint32_t(x.side->predictedC(c.headSymbol)) +
        2u * ((x.k1 == x.k2) +
              2u * ((x.k1 == x.k3) + 2u * ((c.depth > 4) + 2u * ((mul32(3, n) < t) + 2u * (mul32(18, n) < t)))));
    const uint32_t index = q(n) + 6u * q(uint32_t(c.suffixCountMinusOne) + 1) + 64u * ((x.top2 & 63) + 64u * v2);
    assert(index < kCounterTableSpecs[int(CounterTable::EscB)].size);
    return index;
}

inline uint32_t escCIndex(const CounterContext& x, const ContextShape& c, int32_t visited) {
    const uint32_t qv = q(uint32_t(visited));
    if (c.isRoot) return qv;
    const uint32_t n = uint32_t(c.n);
    const int32_t t = c.total;
    const DistRecord& r = *x.sideFacts().dist;
    const uint32_t b = r.bucket[bitLength(absDiff(c.lastSymbol, r.lastByte))];
    const uint32_t v3 = uint32_t(c.depth > 2) +
                        2u * ((mul32(8, n) < t) + 2u * ((mul32(3, b) > int32_t(r.sum)) + 2u * (mul32(10, n) < t)));
    const uint32_t index = qv + 8u * (x.top2 + 256u * v3);
    assert(index < kCounterTableSpecs[int(CounterTable::EscC)].size);
    return index;
}
