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
inline uint32_t q(uint32_t x) {
    assert(x <= 256);
    return (x > 3) + (x > 8) + (x > 27) + (x > 81) + (x > 243);
}

// Recency class 0..53 of a symbol last coded `sinceLast` = head - lastSeen[s] bytes ago.
inline uint32_t recencyClass(uint32_t sinceLast) {
    if (sinceLast <= 48) return sinceLast;
    const uint32_t d = sinceLast - 48;
    return 48 + (d > 256 ? 5 : q(d));
}

// Bucket of R for the distance of s from R's last byte.
inline uint32_t distClass(const DistRecord& r, uint8_t s) {
    const int diff = int(s) - int(r.lastByte);
    return r.bucket[bitLength(uint32_t(diff < 0 ? -diff : diff))];
}

// Coding history at the current symbol (set by the symbol preparation).
struct CodingHistory {
    uint8_t c1;           // newest coded symbol
    uint8_t k1, k2, k3;   // classes of c1, c2, c3 (0..4)
    uint8_t top2;         // top two bits of c4..c1, c1's in bits 1..0
    uint8_t order2Guess;  // order2Table[pair]
    uint32_t detRun;      // consecutive deterministic hits
    int32_t prevDepth;    // depth of prevNode (the context that coded the previous symbol)
};

// The deterministic candidate (N, K, len) predicting ch, with the side facts about ch.
struct DeterministicShape {
    uint8_t ch;          // predicted symbol
    uint8_t kc;          // class of ch (0..4)
    bool kIsLeaf;        // K is a leaf
    int32_t countK;      // count of K (0..32767)
    int32_t len;         // length inside K's edge
    int32_t depthN;      // depth of N
    bool predA, predB, predC;  // sideCount == predA/B/C[ch]
    uint32_t distClassCh;      // distClass(ch)
    uint32_t distSum;          // R.sum
    uint8_t slot5;  // pairPredTable slot 5 value for (r1, r3)
    uint8_t slot6;  // pairPredTable slot 6 value for (r2, r4)
};

// Fills a DeterministicShape's side facts from the side tables (ch and the tree fields are
// the caller's).
inline void fillDeterministicSides(DeterministicShape& d, const SideTables& side) {
    d.predA = side.predictedA(d.ch);
    d.predB = side.predictedB(d.ch);
    d.predC = side.predictedC(d.ch);
    const DistRecord& r = side.currentDist();
    d.distClassCh = distClass(r, d.ch);
    d.distSum = r.sum;
    d.slot5 = side.pairSlot(5, side.recent(1), side.recent(3));
    d.slot6 = side.pairSlot(6, side.recent(2), side.recent(4));
}

inline uint32_t classTriple(uint32_t kc, const CodingHistory& h) { return kc + 5u * h.k1 + 25u * h.k2; }

inline uint32_t missAIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t z = uint32_t(d.predA) + 2u * d.predC + 4u * d.kIsLeaf + 8u * (h.detRun > 1);
    const uint32_t a = classTriple(d.kc, h) + 128u * z;
    const uint32_t c = uint32_t(d.countK) >> 2;
    const uint32_t u = c > 32 ? 3 : q(c);
    const uint32_t l = uint32_t(4 * d.len + 3 * d.depthN);
    const uint32_t hq = l > 256 ? 5 : q(l);
    const uint32_t index = (4 * a + u) * 8 + hq;
    assert(index < kCounterTableSpecs[int(CounterTable::MissA)].size);
    return index;
}

// Length class of L2 = len + depth(N): 0..7.
inline uint32_t lengthClass(int32_t l2) {
    return uint32_t(l2 > 0) + (l2 > 1) + (l2 > 3) + (l2 > 8) + (l2 > 16) + (l2 > 32) + (l2 > 64);
}

inline uint32_t missBIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t y = uint32_t(h.k3 == d.kc) + 2u * (2 * d.distClassCh > d.distSum) + 4u * (h.detRun > 0);
    const uint32_t a = classTriple(d.kc, h) + 128u * y;
    const uint32_t c = uint32_t(d.countK) >> 1;
    const uint32_t u = c > 32 ? 3 : q(c);
    const uint32_t index = (4 * a + u) * 8 + lengthClass(d.len + d.depthN);
    assert(index < kCounterTableSpecs[int(CounterTable::MissB)].size);
    return index;
}

inline uint32_t missCIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t x = uint32_t(d.depthN < h.prevDepth) + 2u * d.predB + 4u * (h.detRun > 0);
    const uint32_t w = h.top2 + 256u * ((d.ch >> 6) + 4 * x);
    const uint32_t c = uint32_t(d.countK) >> 2;
    const uint32_t u = c > 32 ? 3 : q(c);
    const uint32_t l = uint32_t(d.depthN + 5 * d.len);
    const uint32_t hq = l > 256 ? 5 : q(l);
    const uint32_t index = (4 * w + u) * 8 + hq;
    assert(index < kCounterTableSpecs[int(CounterTable::MissC)].size);
    return index;
}

inline uint32_t hitAIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t index = 16u * (h.c1 + 256u * (2u * (d.ch & 63) + d.predA)) + ((h.top2 >> 2) & 15);
    assert(index < kCounterTableSpecs[int(CounterTable::HitA)].size);
    return index;
}

inline uint32_t hitBIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t e1 = uint32_t(d.slot6 == d.ch) + 2u * (d.slot5 == d.ch) + 4u * d.kIsLeaf;
    const uint32_t e2 = uint32_t(h.order2Guess == d.ch) + 2 * e1;
    const uint32_t e3 = uint32_t(d.predC) + 2 * e2;
    const int diff = int(h.c1) - int(d.ch);
    const uint32_t e4 = uint32_t(diff < 16 && diff > -16) + 2 * e3;
    const uint32_t e5 = uint32_t(d.ch < 64) + (d.ch < 192) + 4 * e4;
    const uint32_t w = uint32_t(d.depthN > h.prevDepth) + 2 * e5;
    const int32_t l2 = d.len + d.depthN;
    const uint32_t index = uint32_t(l2 > 0) + (l2 > 1) + (l2 > 5) + 4 * (classTriple(d.kc, h) + 128 * w);
    assert(index < kCounterTableSpecs[int(CounterTable::HitB)].size);
    return index;
}

inline uint32_t hitCIndex(const CodingHistory& h, const DeterministicShape& d) {
    const uint32_t index = 2u * (256u * h.c1 + d.ch) + (d.ch == h.order2Guess);
    assert(index < kCounterTableSpecs[int(CounterTable::HitC)].size);
    return index;
}

// The context whose children are being visited: values fixed for all of its children.
struct SymbolContext {
    uint32_t n;          // number of children (1..256)
    int32_t total;       // total(N)
    uint8_t lastSymbol;  // lastSymbol(N)
    int32_t depth;       // depth(N)
    uint32_t qn;         // q(n)
    uint32_t basePrefix; // ((((q(n)*5 + k3)*5 + k2)*5 + k1)*5): base without ks
    uint8_t k1, top2;
};

inline SymbolContext makeSymbolContext(const CodingHistory& h, uint32_t n, int32_t total, uint8_t lastSymbol,
                                       int32_t depth) {
    SymbolContext c;
    c.n = n;
    c.total = total;
    c.lastSymbol = lastSymbol;
    c.depth = depth;
    c.qn = q(n);
    c.basePrefix = (((c.qn * 5 + h.k3) * 5 + h.k2) * 5 + h.k1) * 5;
    c.k1 = h.k1;
    c.top2 = h.top2;
    return c;
}

// One visited child X with symbol s, and the side facts about s.
struct SymbolChild {
    uint8_t s;
    uint8_t ks;            // class of s (0..4)
    int32_t count;         // count(X) (1..32767)
    bool predA, predB, predC;
    uint32_t sinceLast;    // head - lastSeen[s]
    uint32_t lastGap;      // lastSeen[s] - prevSeen[s]
    uint32_t distClassS;   // distClass(s)
    uint32_t distSum;      // R.sum
    uint8_t pairHits;      // bit j set when pairPredTable slot j (j = 0..3, keys as in SymD) holds s
    bool hint;             // hintTest(s)
};

// The pair-table values the SymD index compares with every child's symbol: slot 0 for
// (r1, r2), slot 1 for (r2, r3), slot 2 for (r3, r4), slot 3 for (r4, r5).
struct PairGuesses {
    uint8_t p[4];
    uint8_t hitsFor(uint8_t s) const {
        return uint8_t((p[0] == s) | (p[1] == s) << 1 | (p[2] == s) << 2 | (p[3] == s) << 3);
    }
};

inline PairGuesses pairGuesses(const SideTables& side) {
    const uint8_t r1 = side.recent(1), r2 = side.recent(2), r3 = side.recent(3), r4 = side.recent(4),
                  r5 = side.recent(5);
    return PairGuesses{{side.pairSlot(0, r1, r2), side.pairSlot(1, r2, r3), side.pairSlot(2, r3, r4),
                        side.pairSlot(3, r4, r5)}};
}

struct SymbolIndices {
    uint32_t a, b, c, d;  // SymA, SymB, SymC, SymD
};

inline uint32_t symAIndex(const SymbolContext& x, const SymbolChild& y) {
    const uint32_t index = 2048u * (4u * y.s + 2u * y.predA + (x.k1 == y.ks)) + x.qn + 8u * x.top2;
    assert(index < kCounterTableSpecs[int(CounterTable::SymA)].size);
    return index;
}

inline uint32_t symBIndex(const SymbolContext& x, const SymbolChild& y) {
    const uint32_t base = x.basePrefix + y.ks;
    const bool small = int64_t(y.count) * x.n < 4 * int64_t(x.total);
    const uint32_t index =
        4096u * (2u * (recencyClass(y.sinceLast) + 64u * small) + (2 * y.distClassS > y.distSum)) + base;
    assert(base < 4096 && index < kCounterTableSpecs[int(CounterTable::SymB)].size);
    return index;
}

inline uint32_t symCIndex(const SymbolContext& x, const SymbolChild& y) {
    const int diff = int(y.s) - int(x.lastSymbol);
    const uint32_t mag = uint32_t(diff < 0 ? -diff : diff);
    const uint32_t periodic = y.sinceLast == y.lastGap;
    const uint32_t v = uint32_t(mag == 0) + 2u * ((y.s >> 6) + 4u * y.predB + 8u * (y.s > x.lastSymbol));
    const uint32_t u = 2 * (2 * (2 * (2 * v + (mag == 1)) + (int64_t(mag) < int64_t(x.depth) + 16)) + periodic) +
                       (x.depth > 4);
    const uint32_t index = 4096u * u + x.basePrefix + y.ks;
    assert(index < kCounterTableSpecs[int(CounterTable::SymC)].size);
    return index;
}

inline uint32_t symDIndex(const SymbolContext& x, const SymbolChild& y) {
    const uint32_t e = uint32_t((y.pairHits >> 3) & 1) + 2u * ((y.pairHits >> 2) & 1) + 4u * ((y.pairHits >> 1) & 1) +
                       8u * (y.pairHits & 1) + 16u * y.predB + 32u * y.predA + 64u * y.predC;
    const uint32_t index = 4096u * (2 * e + y.hint) + x.basePrefix + y.ks;
    assert(index < kCounterTableSpecs[int(CounterTable::SymD)].size);
    return index;
}

inline SymbolIndices symbolIndices(const SymbolContext& x, const SymbolChild& y) {
    return SymbolIndices{symAIndex(x, y), symBIndex(x, y), symCIndex(x, y), symDIndex(x, y)};
}

// The context whose escape is being coded, and its suffix node S.
struct EscapeShape {
    bool isRoot;
    uint32_t n;                // number of children of N (1..256)
    int32_t total;             // total(N)
    int32_t depth;             // depth(N)
    uint32_t visited;          // children visited (0..256)
    uint32_t suffixCountMinusOne;  // childCountMinusOne(S), 0..255 (unused at the root)
    bool headPredC;            // sideCount == predC[symbol of N's head child]
    uint8_t lastSymbol;        // lastSymbol(N)
};

struct EscapeIndices {
    uint32_t a, b, c;  // EscA, EscB, EscC
};

// Products are 32-bit signed and wrap like the format's reference arithmetic.
inline int32_t mul32(uint32_t a, uint32_t b) { return int32_t(a * b); }

inline EscapeIndices escapeIndices(const CodingHistory& h, const EscapeShape& e, const DistRecord& r) {
    EscapeIndices ix;
    if (e.isRoot) {
        ix.a = q(e.n);
        ix.b = q(e.n);
        ix.c = q(e.visited);
        return ix;
    }
    const uint32_t n = e.n, d = uint32_t(e.depth);
    const int32_t t = e.total;
    const uint32_t v1 = uint32_t(h.k1 == h.k3) +
                        2u * ((e.depth > 3) + 2u * ((mul32(3 * n, d) < t) + 2u * (mul32(12 * n, d) < t)));
    ix.a = 36u * h.k1 + 180u * h.k2 + q(n) + 6u * q(e.suffixCountMinusOne) + 1024u * v1;
    const uint32_t v2 =
        uint32_t(e.headPredC) +
        2u * ((h.k1 == h.k2) +
              2u * ((h.k1 == h.k3) + 2u * ((e.depth > 4) + 2u * ((mul32(3, n) < t) + 2u * (mul32(18, n) < t)))));
    ix.b = q(n) + 6u * q(e.suffixCountMinusOne + 1) + 64u * ((h.top2 & 63) + 64u * v2);
    const int diff = int(e.lastSymbol) - int(r.lastByte);
    const uint32_t b = r.bucket[bitLength(uint32_t(diff < 0 ? -diff : diff))];
    const uint32_t v3 = uint32_t(e.depth > 2) +
                        2u * ((mul32(8, n) < t) + 2u * ((mul32(3, b) > int32_t(r.sum)) + 2u * (mul32(10, n) < t)));
    ix.c = q(e.visited) + 8u * (h.top2 + 256u * v3);
    assert(ix.a < kCounterTableSpecs[int(CounterTable::EscA)].size);
    assert(ix.b < kCounterTableSpecs[int(CounterTable::EscB)].size);
    assert(ix.c < kCounterTableSpecs[int(CounterTable::EscC)].size);
    return ix;
}
