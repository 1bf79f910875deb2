#include "ppmii/side_predictors.h"

#include "base/error.h"
#include "platform/virtual_memory.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace ppmii {

struct SideTables {
    RecordEntry recordTable[1 << 18];
    // [k][variant][x][y]: one (k, variant) block per record code, so that the entries of
    // one code for text's few byte pairs share cache lines.
    uint8_t columnTable[32][2][256][256];
    uint8_t columnTable2[256][64][256];  // [byte 2 up][symbol >> 2][byte 3 up]
    uint8_t quantTable[64][256];
    uint8_t hashTable4[65536][4];
    uint8_t hashTable2a[65536][2], hashTable2b[65536][2], hashTable2c[65536][2], hashTable2d[65536][2];
    uint8_t order2Next[65536];
    uint8_t dirTable[256][256][2];
    uint8_t deltaTable[65536];
};

namespace {

constexpr auto buildClasses() {
    struct T { uint8_t v[256]; } t{};
    for (int s = 0; s < 256; ++s) {
        int c;
        if (s == 0x00 || s == 0x20) c = 0;
        else if (s < 0x20 || s == 0x7F) c = 1;
        else if (s >= 0x30 && s <= 0x39) c = 3;
        else if ((s >= 0x21 && s <= 0x2F) || (s >= 0x3A && s <= 0x41) || (s >= 0x5B && s <= 0x60) ||
                 (s >= 0x7B && s <= 0x7E)) c = 2;
        else c = 4;
        t.v[s] = uint8_t(c);
    }
    return t;
}
constexpr auto classes = buildClasses();

// (hash * 5 + class) % 125 for every hash below 125 and class below 5: the last three
// classes as base-5 digits.
constexpr auto buildClassSteps() {
    struct T { uint8_t v[625]; } t{};
    for (int i = 0; i < 625; ++i) t.v[i] = uint8_t(i % 125);
    return t;
}
constexpr auto classSteps = buildClassSteps();

// The tables as flat bytes, for offsets computed once per step.
template <class T>
inline uint8_t* bytesOf(T& table) { return reinterpret_cast<uint8_t*>(&table); }

// sparseTable as 65536 rows indexed by a byte pair.
inline SparseEntry* sparseRows(SparseEntry (&table)[256][256]) { return &table[0][0]; }
static_assert(sizeof(SparseEntry) == 18, "rows stay unpadded");

// The record entry of the column byte, the byte two further on and the two equalities;
// the equalities pick the block, mostly false in text, so the busy block is dense.
inline uint32_t recordSlot(uint32_t column, uint32_t later, bool laterRepeats, bool columnRepeats) {
    return ((2 * uint32_t(laterRepeats) + uint32_t(columnRepeats)) * 256 + column) * 256 + later;
}
inline uint32_t columnSlot(int x, int y, int k, int variant) { return uint32_t(((k * 2 + variant) * 256 + x) * 256 + y); }
// The bytes k and k + 1 positions before h as (byte k) * 256 + (byte k + 1).
inline uint32_t historyPair(const uint8_t* h, int k) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t w;
        std::memcpy(&w, h - k - 1, 2);
        return w;
    } else {
        return uint32_t(h[-k]) * 256 + h[-k - 1];
    }
}

inline uint8_t* fieldBytes(SideState& s, size_t offset) { return reinterpret_cast<uint8_t*>(&s) + offset; }

// Shifts v in as the newest of four consecutive bytes (newest first) and returns the three
// that moved up, in their old order, as a little-endian word.
inline uint32_t shiftIn(uint8_t* bytes, uint8_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t w;
        std::memcpy(&w, bytes, 4);
        const uint32_t shifted = (w << 8) | v;
        std::memcpy(bytes, &shifted, 4);
        return w & 0xFFFFFF;
    } else {
        const uint32_t w = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
        bytes[3] = bytes[2]; bytes[2] = bytes[1]; bytes[1] = bytes[0]; bytes[0] = v;
        return w;
    }
}
static_assert(offsetof(SideState, c4) == offsetof(SideState, c1) + 3);

struct StampQuad {
    uint32_t v[4];
};

// Marks v - 2 .. v + 2 (mod 256) in both tables; away from the ends as two overlapping
// four-entry stores per table.
inline void markFive(uint32_t* e, uint32_t* f, int v, const StampQuad& q) {
    if (unsigned(v - 2) < 252u) {
        std::memcpy(e + v - 2, &q, sizeof q);
        std::memcpy(e + v - 1, &q, sizeof q);
        std::memcpy(f + v - 2, &q, sizeof q);
        std::memcpy(f + v - 1, &q, sizeof q);
    } else {
        for (int k = -2; k <= 2; ++k) e[(v + k) & 255] = f[(v + k) & 255] = q.v[0];
    }
}

// Slot 0 takes d and slot 1 the old slot 0, unless slot 0 already holds d. Without a branch:
// whether the newest symbol repeats is a coin toss in text.
inline void pushTwo(uint8_t* slotPair, uint8_t d) {
    const uint8_t first = slotPair[0], second = slotPair[1];
    slotPair[1] = first != d ? first : second;
    slotPair[0] = d;
}

// Sets a mark when the condition holds, as a select rather than a branch.
inline void markIf(uint32_t* table, int s, bool condition, uint32_t stamp) {
    const uint32_t old = table[s];
    table[s] = condition ? stamp : old;
}

}  // namespace

const uint8_t symbolClass[256] = {
#define C(n) classes.v[n]
#define C8(n) C(n), C(n + 1), C(n + 2), C(n + 3), C(n + 4), C(n + 5), C(n + 6), C(n + 7)
#define C64(n) C8(n), C8(n + 8), C8(n + 16), C8(n + 24), C8(n + 32), C8(n + 40), C8(n + 48), C8(n + 56)
    C64(0), C64(64), C64(128), C64(192)
#undef C64
#undef C8
#undef C
};

SidePredictors::SidePredictors() {
    void* block = platform::reserveMemory(sizeof(SideTables));
    if (!block) raiseError("memory allocation failed");
    platform::adviseHugePages(block, sizeof(SideTables));
    tables = static_cast<SideTables*>(block);
}

SidePredictors::~SidePredictors() { platform::releaseMemory(tables, sizeof(SideTables)); }

void SidePredictors::reset() {
    SideState& s = *this;
    s = SideState{};
    s.stamp = 1;
    s.deltaRing[3] = 1;
    s.dA = -4; s.LA = 1; s.kA = 1;
    s.dB = -16; s.LB = 2; s.kB = 1;
    s.histPos = kHistSize + 1;
    s.confidentPred = -1;
    std::memset(histBase, 0, sizeof histBase);
    for (uint32_t* t : {markA, markB, markC, markD, markE, markF}) std::memset(t, 0, 256 * sizeof(uint32_t));
    std::memset(markHStore, 0, sizeof markHStore);
    std::memset(hintMarks, 0, sizeof hintMarks);
    std::memset(sparseMask, 0, sizeof sparseMask);
    std::memset(gapStats, 0, sizeof gapStats);
    std::memset(recentStamps, 0, sizeof recentStamps);
    // The block stays mapped: clearing its pages costs less than faulting them in afresh
    // for every stream.
    if (tablesWritten) {
        std::memset(sparseTable, 0, sizeof sparseTable);
        std::memset(order1Next, 0, sizeof order1Next);
        std::memset(tables, 0, sizeof(SideTables));
        tablesWritten = false;
    }
}

// Everything is read into locals first: the tables are byte arrays, and a store into one
// would otherwise make the compiler read every member again.
void SidePredictors::prepare() {
    SideState& s = *this;
    SideTables& t = *tables;
    const uint32_t stamp = s.stamp;
    const uint8_t* h = histBase + s.histPos;  // h[-k]: the byte k positions back
    const int d = s.lastSymbol;
    const uint32_t older = shiftIn(fieldBytes(s, offsetof(SideState, c1)), uint8_t(d));
    const int c2 = older & 255, c3 = (older >> 8) & 255, c4 = (older >> 16) & 255;
    const uint8_t cls = symbolClass[d];
    s.noConfident = 1;
    s.confidentPred = -1;
    s.clsHash = classSteps.v[s.clsHash * 5 + cls];
    s.top2 = uint8_t(s.top2 * 4 + (d >> 6));

    if (s.pendingCount > 0) {
        int p = s.pending & 255;
        markA[p] = markB[p] = markC[p] = stamp;
        for (int k = -1; k <= 1; ++k) markD[(p + k) & 255] = markE[(p + k) & 255] = markF[(p + k) & 255] = stamp;
        s.pending >>= 8;
        s.pendingCount -= 1;
    }

    const ptrdiff_t a = -ptrdiff_t(s.dA), b = -ptrdiff_t(s.dB);
    const uint8_t* aboveA = h - a;  // one record length A up; aboveA - a is two up
    const uint8_t* aboveB = h - b;
    const int colA1 = aboveA[0], colA2 = aboveA[-a], colA3 = aboveA[-2 * a];
    const int colB1 = aboveB[0], colB2 = aboveB[-b];
    s.colA1 = uint8_t(colA1); s.colA2 = uint8_t(colA2);
    s.colB1 = uint8_t(colB1); s.colB2 = uint8_t(colB2);
    const uint32_t recordIndex = recordSlot(colA1, aboveA[2], aboveA[1] == aboveA[1 - a], colA1 == colA2);
    s.recordIndex = recordIndex;

    int mainPred = s.mainPred;
    const RecordEntry e = t.recordTable[recordIndex];
    if (e.confidence >= 5 || (e.confidence >= 3 && d == aboveA[-1])) {
        const int g = e.guess;
        mainPred = g;
        s.noConfident = 0;
        s.confidentPred = g;
        markD[g] = markD[(g - 1) & 255] = markD[(g + 1) & 255] = markA[g] = stamp;
    }
    s.mainPred = uint8_t(mainPred);

    const uint8_t* quant = bytesOf(t.quantTable);
    slots.quant[0] = uint32_t((d >> 2) * 256 + (c2 >> 2) * 4 + 0);
    slots.quant[1] = uint32_t((d >> 3) * 256 + (c2 >> 3) * 4 + 1);
    slots.quant[2] = uint32_t((d >> 2) * 256 + (c3 >> 2) * 4 + 2);
    slots.quant[3] = uint32_t((d >> 3) * 256 + ((c3 >> 4) * 4 + (c4 >> 6)) * 4 + 3);
    const uint8_t hint0 = quant[slots.quant[0]], hint1 = quant[slots.quant[1]];
    const uint8_t hint2 = quant[slots.quant[2]], hint3 = quant[slots.quant[3]];
    s.hint0 = hint0; s.hint1 = hint1; s.hint2 = hint2; s.hint3 = hint3;
    {
        // hint0 and hint2 are symbols >> 2 (4 symbols each), hint1 and hint3 symbols >> 3.
        const StampQuad q{{stamp, stamp, stamp, stamp}};
        std::memcpy(hintMarks + (hint0 & 63) * 4, &q, sizeof q);
        std::memcpy(hintMarks + (hint2 & 63) * 4, &q, sizeof q);
        std::memcpy(hintMarks + (hint1 & 31) * 8, &q, sizeof q);
        std::memcpy(hintMarks + (hint1 & 31) * 8 + 4, &q, sizeof q);
        std::memcpy(hintMarks + (hint3 & 31) * 8, &q, sizeof q);
        std::memcpy(hintMarks + (hint3 & 31) * 8 + 4, &q, sizeof q);
    }

    const int p = stamp & 1;
    const uint8_t* h0 = t.hashTable4[s.hashPar[p]];
    const uint8_t* h1 = t.hashTable4[s.hashPar[1 - p]];
    markD[h0[0]] = markE[h0[0]] = markD[h0[1]] = markE[h0[1]] = stamp;
    markD[h1[2]] = markE[h1[2]] = markD[h1[3]] = markE[h1[3]] = stamp;

    markIf(markA, s.deltaPred, s.deltaHits == 7, stamp);

    {
        // Adjacent pairs come straight from a 16-bit read of the history.
        const uint32_t x1 = h[-1], x2 = h[-2], x3 = h[-3], x4 = h[-4], x6 = h[-6], x8 = h[-8];
        SparseEntry* const sp = sparseRows(sparseTable);
        SparseEntry** o = slots.sparse;
        o[0] = sp + historyPair(h, 1); o[1] = sp + historyPair(h, 2); o[2] = sp + historyPair(h, 3);
        o[3] = sp + historyPair(h, 4); o[4] = sp + historyPair(h, 5); o[5] = sp + (x1 * 256 + x3);
        o[6] = sp + (x2 * 256 + x4); o[7] = sp + (x3 * 256 + x6); o[8] = sp + (x4 * 256 + x6);
        o[9] = sp + (x4 * 256 + x8);
        const int g0 = o[0]->guess[0], g5 = o[5]->guess[5], g2 = o[2]->guess[2], g7 = o[7]->guess[7];
        markB[g0] = markB[g5] = markC[g2] = markC[g7] = stamp;
        for (int j : {1, 3, 4, 6, 8, 9}) {
            const int g = o[j]->guess[j];
            markB[g] = markC[g] = stamp;
        }
    }

    {
        const StampQuad q{{stamp, stamp, stamp, stamp}};
        const uint8_t* pairA = t.hashTable2a[s.hash2];
        const uint8_t* pairB = t.hashTable2b[s.hash3];
        const uint8_t* pairC = t.hashTable2c[s.hash4];
        const uint8_t* pairD = t.hashTable2d[s.hash5];
        const int va = pairA[0], vb = pairB[0], vc = pairC[0], vd = pairD[0], wd = pairD[1];
        markD[va] = markD[pairA[1]] = markD[vb] = markD[pairB[1]] = stamp;
        markD[vc] = markD[pairC[1]] = markD[vd] = stamp;
        markFive(markE, markF, va, q);
        markFive(markE, markF, vb, q);
        markFive(markE, markF, vc, q);
        markFive(markE, markF, vd, q);
        markE[wd] = markF[wd] = stamp;
    }

    {
        const int kA = s.kA, kB = s.kB;
        uint32_t* o = slots.column;
        o[0] = columnSlot(colA1, colA2, kA, 0);
        o[1] = columnSlot(d, colA1, kA, 1);
        o[2] = columnSlot(colB1, colB2, kB, 0);
        o[3] = columnSlot(d, colB1, kB, 1);
        slots.column2 = uint32_t((colA2 * 64 + (d >> 2)) * 256 + colA3);
        const uint8_t* col = bytesOf(t.columnTable);
        markA[col[o[0]]] = markA[col[o[1]]] = markA[col[o[2]]] = markA[col[o[3]]] = stamp;
        markA[bytesOf(t.columnTable2)[slots.column2]] = stamp;
    }

    markHStore[mainPred + 17] = markHStore[mainPred + 15] = stamp;
}

void SidePredictors::update(int dIn, uint8_t escCount) {
    SideState& s = *this;
    SideTables& t = *tables;
    const uint8_t d = uint8_t(dIn);
    const uint32_t stamp = s.stamp;
    uint8_t* h = histBase + s.histPos;  // d's slot; h[-k] is the byte k before d
    const uint8_t b2 = h[-2], b8 = h[-8];
    const int c1 = s.c1, c4 = s.c4;

    GapRecord& gr = gapStats[d];
    uint32_t g = stamp - gr.lastStamp;
    gr.lastStamp = stamp;
    gr.count += 1;
    uint32_t bucket = (g - 2) & 0xFFFF;
    if (bucket > 119) bucket = 119;
    if (++gr.counter[bucket] == 255) {
        uint32_t sum = 0;
        for (uint8_t& c : gr.counter) sum += (c >>= 1);
        gr.count = sum;
    }

    const uint32_t word0 = (s.word0 >> 8) + (uint32_t(d) << 24);
    const uint32_t word4 = (s.word4 >> 8) + (uint32_t(c4) << 24);
    const uint32_t word8 = (s.word8 >> 8) + (uint32_t(b8) << 24);
    s.word0 = word0; s.word4 = word4; s.word8 = word8;
    if (uint32_t(word0 + word8 - 2 * word4 + 8) < 16) {
        s.pendingCount = 4;
        s.pending = 2 * word0 - word4;
    }

    const int p = stamp & 1;
    const uint16_t hashP = s.hashPar[p], hashQ = s.hashPar[1 - p];
    const uint16_t hash2 = s.hash2, hash3 = s.hash3, hash4 = s.hash4, hash5 = s.hash5;
    s.hashPar[p] = uint16_t(hashP * 8 + (d >> 4));
    s.hash2 = uint16_t(hash2 * 4 + (d >> 5));
    s.hash3 = uint16_t(hash3 * 8 + (d >> 4));
    s.hash4 = uint16_t(hash4 * 16 + (d >> 3));
    s.hash5 = uint16_t(hash5 * 32 + (d >> 2));

    uint32_t* rs = recentStamps[d];
    const uint32_t previous = rs[0];
    rs[3] = rs[2]; rs[2] = rs[1]; rs[1] = rs[0]; rs[0] = stamp;
    const uint32_t gap = stamp - previous;
    s.stamp = stamp + 1;
    if (gap >= 4 && gap < 1024 && rs[1] - rs[2] == gap && rs[2] - rs[3] == gap) {
        int gl = int(gap);
        if (gl == s.LB) {
            std::swap(s.dA, s.dB); std::swap(s.LA, s.LB); std::swap(s.kA, s.kB);
            // Distances from d's own position: d is at the current slot, one nearer than
            // the next symbol.
            const int a = -s.dA;
            const uint8_t a1 = h[-a], a2 = h[-2 * a];
            s.recordIndex = recordSlot(a1, h[2 - a], h[1 - a] == h[1 - 2 * a], a1 == a2);
        } else {
            s.dB = -gl; s.LB = gl;
            int lg = 0;
            while ((2u * gap + 1) >> (lg + 1)) ++lg;
            s.kB = gl < 16 ? gl : lg + 12;
        }
        // The record codes may have changed: the column stores below use the new ones.
        slots.column[0] = columnSlot(s.colA1, s.colA2, s.kA, 0);
        slots.column[1] = columnSlot(c1, s.colA1, s.kA, 1);
        slots.column[2] = columnSlot(s.colB1, s.colB2, s.kB, 0);
        slots.column[3] = columnSlot(c1, s.colB1, s.kB, 1);
    }
    const uint32_t recordIndex = s.recordIndex;

    h[0] = d;

    uint8_t* h0 = t.hashTable4[hashP];
    pushTwo(h0, d);
    uint8_t* h1 = t.hashTable4[hashQ];
    pushTwo(h1 + 2, d);
    pushTwo(t.hashTable2a[hash2], d);
    pushTwo(t.hashTable2b[hash3], d);
    pushTwo(t.hashTable2c[hash4], d);
    pushTwo(t.hashTable2d[hash5], d);

    bytesOf(t.columnTable2)[slots.column2] = d;
    uint8_t* col = bytesOf(t.columnTable);
    for (uint32_t o : slots.column) col[o] = d;

    SparseEntry* const sp = sparseRows(sparseTable);
    for (int j = 0; j < 10; ++j) slots.sparse[j]->guess[j] = d;

    {
        // A hit raises the confidence; a miss shifts the guesses down. Selects, not branches.
        RecordEntry& e = t.recordTable[recordIndex];
        const uint8_t guess = e.guess, previous = e.previous, before = e.before, confidence = e.confidence;
        const bool hit = guess == d;
        e.guess = d;
        e.previous = hit ? previous : guess;
        e.before = hit ? before : previous;
        e.confidence = hit ? uint8_t(confidence + (confidence < 25)) : uint8_t(d == previous);
    }

    uint8_t* quant = bytesOf(t.quantTable);
    quant[slots.quant[0]] = d >> 2;
    quant[slots.quant[1]] = d >> 3;
    quant[slots.quant[2]] = d >> 2;
    quant[slots.quant[3]] = d >> 3;

    {
        auto skip = [&](int k) { return sp[historyPair(h, k)].skip; };  // bytes k, k + 1 before d
        uint8_t* s23 = slots.sparse[1]->skip;
        uint8_t* s34 = slots.sparse[2]->skip;
        uint8_t* s56 = slots.sparse[4]->skip;
        const uint8_t g7 = skip(11)[7], g6 = skip(7)[6], g5 = s56[5], g4 = s34[4];
        const uint8_t g3 = s23[3], g2 = slots.sparse[0]->skip[2], g1 = s34[1], g0 = s23[0];
        sparseMask[g7] = sparseMask[g6] = sparseMask[g5] = sparseMask[g4] = escCount;
        sparseMask[g3] = sparseMask[g2] = sparseMask[g1] = sparseMask[g0] = escCount;
        s23[0] = g3;
        s34[1] = g4;
        skip(14)[7] = b2;
        skip(10)[6] = b2;
        skip(8)[5] = b2;
        skip(6)[4] = b2;
        s56[3] = b2;
        slots.sparse[3]->skip[2] = b2;
    }
    tablesWritten = true;
}

// Runs the second half's last steps, which need the model's firstHit; split so that the
// model can add runLength between them.
void SidePredictors::finish(int dIn) {
    SideState& s = *this;
    SideTables& t = *tables;
    const uint8_t d = uint8_t(dIn);
    const uint32_t stamp = s.stamp;
    const int c1 = s.c1, c2 = s.c2, c3 = s.c3;
    const uint32_t histPos = s.histPos;
    const int a = -s.dA;
    const int dirHist = s.dirHist, deltaHitsOld = s.deltaHits, deltaPredOld = s.deltaPred;
    const uint32_t deltaIdxOld = s.deltaIdx;
    const uint16_t pairOld = s.pair;

    uint8_t* o1 = order1Next[c1];
    o1[1] = o1[0];
    t.order2Next[pairOld] = d;
    o1[0] = d;
    const uint16_t pair = uint16_t(c1 * 256 + d);
    s.pair = pair;
    s.order2Pred = t.order2Next[pair];
    int mainPred = order1Next[d][0];
    s.order1Alt = order1Next[d][1];

    uint8_t* de = t.dirTable[dirHist][c1];
    de[1] = uint8_t((de[1] >> 1) + 16 * (de[0] == d));
    de[0] = d;
    const uint8_t dirNew = uint8_t(dirHist * 2 + (c1 <= d));
    s.dirHist = dirNew;
    markIf(markA, t.dirTable[dirNew][d][0], t.dirTable[dirNew][d][1] != 0, stamp);

    const uint8_t deltaHits = uint8_t((deltaHitsOld >> 1) + 4 * (d == deltaPredOld));
    s.deltaHits = deltaHits;
    t.deltaTable[deltaIdxOld] = uint8_t(d - c1);
    const uint32_t deltaIdx = uint32_t(uint8_t(c1 - c2)) * 256 + uint8_t(c2 - c3);
    s.deltaIdx = deltaIdx;
    const uint8_t deltaPred = uint8_t(t.deltaTable[deltaIdx] + d);
    s.deltaPred = deltaPred;
    const bool deltaHit = deltaHits & 4;
    markIf(markD, (deltaPred - 1) & 255, deltaHit, stamp);
    markIf(markD, deltaPred, deltaHit, stamp);
    markIf(markD, (deltaPred + 1) & 255, deltaHit, stamp);

    if (d != c1) {
        s.deltaRing[s.deltaCount % 4] = uint8_t(d - c1);
        s.deltaCount += 1;
        if (s.deltaRing[0] == s.deltaRing[1] && s.deltaRing[1] == s.deltaRing[2] && s.deltaRing[2] == s.deltaRing[3])
            mainPred = uint8_t(2 * d - c1);
    }

    const uint8_t* h = histBase + histPos;  // d's slot
    const int x3 = h[-3], x7 = h[-7], x11 = h[-11], x15 = h[-15];
    if (x3 + x11 == 2 * x7 || x7 + x15 == 2 * x11) {
        mainPred = (2 * x3 - x7) & 255;
        markHStore[mainPred + 16] = stamp;
    }

    // Bytes 1..5 record lengths above the next symbol, which will sit one past d.
    const uint8_t* next = h + 1;
    const int y1 = next[-a], y2 = next[-2 * a], y3 = next[-3 * a], y4 = next[-4 * a], y5 = next[-5 * a];
    if (y1 == y3 && y2 == y4) mainPred = y3 == y5 ? y2 : y1;
    if (y1 + y3 == 2 * y2) {
        mainPred = (2 * y1 - y2) & 255;
        markB[mainPred] = markC[mainPred] = markA[mainPred] = stamp;
    }
    s.mainPred = uint8_t(mainPred);

    if (histPos + 1 < 2 * kHistSize) {
        s.histPos = histPos + 1;
    } else {
        std::memcpy(histBase, histBase + kHistSize, kHistSize);
        s.histPos = kHistSize;
    }
    s.lastSymbol = d;
    tablesWritten = true;
}

}  // namespace ppmii
