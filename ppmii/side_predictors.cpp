#include "ppmii/side_predictors.h"

#include "ppmii/model_memory.h"
#include "platform/virtual_memory.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <cstring>

SidePredictors side;
uint8_t histBase[2 * kHistSize];
uint32_t markA[256], markB[256], markC[256], markD[256], markE[256], markF[256];
uint32_t markHStore[288];
uint8_t sparseMask[256];
GapRecord gapStats[256];
uint32_t recentStamps[256][4];
uint8_t sparseTable[256][256][10];

namespace {

// The large tables sit in one block taken from the system and advised for large pages.
struct SideTables {
    RecordEntry recordTable[1 << 18];
    uint8_t columnTable[256][256][32][2];
    uint8_t columnTable2[256][256][64];
    uint8_t quantTable[64][256];
    uint8_t hashTable4[65536][4];
    uint8_t hashTable2a[65536][2], hashTable2b[65536][2], hashTable2c[65536][2], hashTable2d[65536][2];
    uint8_t order1Next[256][2];
    uint8_t order2Next[65536];
    uint8_t dirTable[256][256][2];
    uint8_t deltaTable[65536];
    uint8_t sparseMaskTable[256][256][8];
};

SideTables& allocateSideTables() {
    void* block = platform::reserveMemory(sizeof(SideTables));
    if (!block) std::abort();
    platform::adviseHugePages(block, sizeof(SideTables));
    return *static_cast<SideTables*>(block);
}

SideTables& tables = allocateSideTables();
auto& recordTable = tables.recordTable;
auto& columnTable = tables.columnTable;
auto& columnTable2 = tables.columnTable2;
auto& quantTable = tables.quantTable;
auto& hashTable4 = tables.hashTable4;
auto& hashTable2a = tables.hashTable2a;
auto& hashTable2b = tables.hashTable2b;
auto& hashTable2c = tables.hashTable2c;
auto& hashTable2d = tables.hashTable2d;
auto& order1Next = tables.order1Next;
auto& order2Next = tables.order2Next;
auto& dirTable = tables.dirTable;
auto& deltaTable = tables.deltaTable;
auto& sparseMaskTable = tables.sparseMaskTable;

// Distance pairs of the sparse contexts.
constexpr int kSparsePairs[10][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {1, 3}, {2, 4}, {3, 6}, {4, 6}, {4, 8}};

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

inline void mark(uint32_t* table, int s) { table[s & 255] = side.stamp; }
inline void markH(int s) { markHStore[s + 16] = side.stamp; }

void writeHist(uint8_t d) {
    histBase[kHistSize + side.histPos] = d;
    histBase[side.histPos] = d;
}
// The byte k positions before d, while d sits at the current position (second half).
inline uint8_t beforeD(int k) { return histBack(k); }

void markTwoByteHash(uint8_t (*table)[2], uint16_t h, bool secondInEF) {
    int v = table[h][0];
    mark(markD, v);
    for (int k = -2; k <= 2; ++k) {
        mark(markE, v + k);
        mark(markF, v + k);
    }
    if (secondInEF) {
        mark(markE, table[h][1]);
        mark(markF, table[h][1]);
    } else {
        mark(markD, table[h][1]);
    }
}

void pushTwo(uint8_t* slots, uint8_t d) {
    if (slots[0] != d) {
        slots[1] = slots[0];
        slots[0] = d;
    }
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

void resetSidePredictors() {
    std::memset(&side, 0, sizeof side);
    side.stamp = 1;
    side.deltaRing[3] = 1;
    side.dA = -4; side.LA = 1; side.kA = 1;
    side.dB = -16; side.LB = 2; side.kB = 1;
    side.histPos = 1;
    side.confidentPred = -1;
    std::memset(histBase, 0, sizeof histBase);
    for (uint32_t* t : {markA, markB, markC, markD, markE, markF}) std::memset(t, 0, 256 * sizeof(uint32_t));
    std::memset(markHStore, 0, sizeof markHStore);
    std::memset(sparseMask, 0, sizeof sparseMask);
    std::memset(gapStats, 0, sizeof gapStats);
    std::memset(recentStamps, 0, sizeof recentStamps);
    std::memset(sparseTable, 0, sizeof sparseTable);
    std::memset(&tables, 0, sizeof tables);
}

void prepareSidePredictors() {
    SidePredictors& s = side;
    uint8_t d = s.lastSymbol;
    s.c4 = s.c3; s.c3 = s.c2; s.c2 = s.c1; s.c1 = d;
    s.cls4 = s.cls3; s.cls3 = s.cls2; s.cls2 = s.cls1; s.cls1 = symbolClass[d];
    s.noConfident = 1;
    s.confidentPred = -1;
    s.clsHash = (s.clsHash * 5 + symbolClass[d]) % 125;
    s.top2 = uint8_t(s.top2 * 4 + (d >> 6));

    if (s.pendingCount > 0) {
        int p = s.pending & 255;
        mark(markA, p); mark(markB, p); mark(markC, p);
        for (int k = -1; k <= 1; ++k) {
            mark(markD, p + k); mark(markE, p + k); mark(markF, p + k);
        }
        s.pending >>= 8;
        s.pendingCount -= 1;
    }

    int a = -s.dA, b = -s.dB;
    s.colA1 = histBack(a); s.colA2 = histBack(2 * a); s.colA3 = histBack(3 * a);
    s.colB1 = histBack(b); s.colB2 = histBack(2 * b); s.colB3 = histBack(3 * b);
    s.recordIndex = 4 * (uint32_t(s.colA1) * 256 + histBack(a - 2)) + 2 * (histBack(a - 1) == histBack(2 * a - 1)) +
                    (s.colA1 == s.colA2);

    RecordEntry& e = recordTable[s.recordIndex];
    if (e.confidence >= 5 || (e.confidence >= 3 && d == histBack(a + 1))) {
        s.mainPred = e.guess;
        s.noConfident = 0;
        s.confidentPred = e.guess;
        mark(markD, e.guess); mark(markD, e.guess - 1); mark(markD, e.guess + 1);
        mark(markA, e.guess);
    }

    s.hint0 = quantTable[d >> 2][(s.c2 >> 2) * 4 + 0];
    s.hint1 = quantTable[d >> 3][(s.c2 >> 3) * 4 + 1];
    s.hint2 = quantTable[d >> 2][(s.c3 >> 2) * 4 + 2];
    s.hint3 = quantTable[d >> 3][((s.c3 >> 4) * 4 + (s.c4 >> 6)) * 4 + 3];

    int p = s.stamp & 1;
    const uint8_t* h0 = hashTable4[s.hashPar[p]];
    const uint8_t* h1 = hashTable4[s.hashPar[1 - p]];
    mark(markD, h0[0]); mark(markE, h0[0]); mark(markD, h0[1]); mark(markE, h0[1]);
    mark(markD, h1[2]); mark(markE, h1[2]); mark(markD, h1[3]); mark(markE, h1[3]);

    if (s.deltaHits == 7) mark(markA, s.deltaPred);

    static constexpr bool inB[10] = {1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    static constexpr bool inC[10] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1};
    for (int j = 0; j < 10; ++j) {
        int g = sparseTable[histBack(kSparsePairs[j][0])][histBack(kSparsePairs[j][1])][j];
        if (inB[j]) mark(markB, g);
        if (inC[j]) mark(markC, g);
    }

    markTwoByteHash(hashTable2a, s.hash2, false);
    markTwoByteHash(hashTable2b, s.hash3, false);
    markTwoByteHash(hashTable2c, s.hash4, false);
    markTwoByteHash(hashTable2d, s.hash5, true);

    mark(markA, columnTable[s.colA1][s.colA2][s.kA][0]);
    mark(markA, columnTable[d][s.colA1][s.kA][1]);
    mark(markA, columnTable[s.colB1][s.colB2][s.kB][0]);
    mark(markA, columnTable[d][s.colB1][s.kB][1]);
    mark(markA, columnTable2[s.colA2][s.colA3][d >> 2]);

    markH(s.mainPred + 1);
    markH(s.mainPred - 1);
}

void updateSidePredictors(int dIn, uint8_t escCount) {
    SidePredictors& s = side;
    uint8_t d = uint8_t(dIn);

    GapRecord& gr = gapStats[d];
    uint32_t g = s.stamp - gr.lastStamp;
    gr.lastStamp = s.stamp;
    gr.count += 1;
    uint32_t bucket = (g - 2) & 0xFFFF;
    if (bucket > 119) bucket = 119;
    if (++gr.counter[bucket] == 255) {
        uint32_t sum = 0;
        for (uint8_t& c : gr.counter) sum += (c >>= 1);
        gr.count = sum;
    }

    s.word0 = (s.word0 >> 8) + (uint32_t(d) << 24);
    s.word4 = (s.word4 >> 8) + (uint32_t(s.c4) << 24);
    s.word8 = (s.word8 >> 8) + (uint32_t(beforeD(8)) << 24);
    if (uint32_t(s.word0 + s.word8 - 2 * s.word4 + 8) < 16) {
        s.pendingCount = 4;
        s.pending = 2 * s.word0 - s.word4;
    }

    int p = s.stamp & 1;
    uint8_t* h0 = hashTable4[s.hashPar[p]];
    if (h0[0] != d) { h0[1] = h0[0]; h0[0] = d; }
    uint8_t* h1 = hashTable4[s.hashPar[1 - p]];
    if (h1[2] != d) { h1[3] = h1[2]; h1[2] = d; }
    pushTwo(hashTable2a[s.hash2], d);
    pushTwo(hashTable2b[s.hash3], d);
    pushTwo(hashTable2c[s.hash4], d);
    pushTwo(hashTable2d[s.hash5], d);
    s.hashPar[p] = uint16_t(s.hashPar[p] * 8 + (d >> 4));
    s.hash2 = uint16_t(s.hash2 * 4 + (d >> 5));
    s.hash3 = uint16_t(s.hash3 * 8 + (d >> 4));
    s.hash4 = uint16_t(s.hash4 * 16 + (d >> 3));
    s.hash5 = uint16_t(s.hash5 * 32 + (d >> 2));

    writeHist(d);

    uint32_t* rs = recentStamps[d];
    uint32_t previous = rs[0];
    rs[3] = rs[2]; rs[2] = rs[1]; rs[1] = rs[0]; rs[0] = s.stamp;
    uint32_t gap = s.stamp - previous;
    s.stamp += 1;
    if (gap >= 4 && gap < 1024 && rs[1] - rs[2] == gap && rs[2] - rs[3] == gap) {
        int gl = int(gap);
        if (gl == s.LB) {
            std::swap(s.dA, s.dB); std::swap(s.LA, s.LB); std::swap(s.kA, s.kB);
            // Distances from d's own position: d is at the current slot, one nearer than
            // the next symbol.
            int a = -s.dA;
            auto at = [&](int k) { return histBase[kHistSize + s.histPos - k]; };
            uint8_t a1 = at(a), a2 = at(2 * a);
            s.recordIndex = 4 * (uint32_t(a1) * 256 + at(a - 2)) + 2 * (at(a - 1) == at(2 * a - 1)) + (a1 == a2);
        } else {
            s.dB = -gl; s.LB = gl;
            int lg = 0;
            while ((2u * gap + 1) >> (lg + 1)) ++lg;
            s.kB = gl < 16 ? gl : lg + 12;
        }
    }

    columnTable2[s.colA2][s.colA3][s.c1 >> 2] = d;
    columnTable[s.c1][s.colB1][s.kB][1] = d;
    columnTable[s.colB1][s.colB2][s.kB][0] = d;
    columnTable[s.c1][s.colA1][s.kA][1] = d;
    columnTable[s.colA1][s.colA2][s.kA][0] = d;

    for (int j = 0; j < 10; ++j) sparseTable[beforeD(kSparsePairs[j][0])][beforeD(kSparsePairs[j][1])][j] = d;

    RecordEntry& e = recordTable[s.recordIndex];
    if (e.guess == d) {
        if (e.confidence < 25) e.confidence += 1;
    } else {
        e.before = e.previous;
        e.previous = e.guess;
        e.guess = d;
        e.confidence = d == e.before;
    }

    quantTable[s.c1 >> 2][(s.c2 >> 2) * 4 + 0] = d >> 2;
    quantTable[s.c1 >> 3][(s.c2 >> 3) * 4 + 1] = d >> 3;
    quantTable[s.c1 >> 2][(s.c3 >> 2) * 4 + 2] = d >> 2;
    quantTable[s.c1 >> 3][((s.c3 >> 4) * 4 + (s.c4 >> 6)) * 4 + 3] = d >> 3;

    {
        auto skip = [&](int x, int y) { return sparseMaskTable[beforeD(x)][beforeD(y)]; };
        static constexpr int reads[8][3] = {{11, 12, 7}, {7, 8, 6}, {5, 6, 5}, {3, 4, 4},
                                            {2, 3, 3},   {1, 2, 2}, {3, 4, 1}, {2, 3, 0}};
        for (const auto& r : reads) sparseMask[skip(r[0], r[1])[r[2]]] = escCount;
        skip(2, 3)[0] = skip(2, 3)[3];
        skip(3, 4)[1] = skip(3, 4)[4];
        uint8_t b2 = beforeD(2);
        skip(14, 15)[7] = b2;
        skip(10, 11)[6] = b2;
        skip(8, 9)[5] = b2;
        skip(6, 7)[4] = b2;
        skip(5, 6)[3] = b2;
        skip(4, 5)[2] = b2;
    }
}

// Runs the second half's last steps, which need the model's firstHit; split so that the
// model can add runLength between them.
void finishSidePredictors(int dIn) {
    SidePredictors& s = side;
    uint8_t d = uint8_t(dIn);
    order1Next[s.c1][1] = order1Next[s.c1][0];
    order2Next[s.pair] = d;
    order1Next[s.c1][0] = d;
    s.pair = uint16_t(s.c1 * 256 + d);
    s.order2Pred = order2Next[s.pair];
    s.mainPred = order1Next[d][0];
    s.order1Alt = order1Next[d][1];

    uint8_t* de = dirTable[s.dirHist][s.c1];
    de[1] = uint8_t((de[1] >> 1) + 16 * (de[0] == d));
    de[0] = d;
    s.dirHist = uint8_t(s.dirHist * 2 + (s.c1 <= d));
    if (dirTable[s.dirHist][d][1] != 0) mark(markA, dirTable[s.dirHist][d][0]);

    s.deltaHits = uint8_t((s.deltaHits >> 1) + 4 * (d == s.deltaPred));
    deltaTable[s.deltaIdx] = uint8_t(d - s.c1);
    s.deltaIdx = uint32_t(uint8_t(s.c1 - s.c2)) * 256 + uint8_t(s.c2 - s.c3);
    s.deltaPred = uint8_t(deltaTable[s.deltaIdx] + d);
    if (s.deltaHits & 4) {
        mark(markD, s.deltaPred - 1); mark(markD, s.deltaPred); mark(markD, s.deltaPred + 1);
    }

    if (d != s.c1) {
        s.deltaRing[s.deltaCount % 4] = uint8_t(d - s.c1);
        s.deltaCount += 1;
        if (s.deltaRing[0] == s.deltaRing[1] && s.deltaRing[1] == s.deltaRing[2] && s.deltaRing[2] == s.deltaRing[3])
            s.mainPred = uint8_t(2 * d - s.c1);
    }

    int x3 = beforeD(3), x7 = beforeD(7), x11 = beforeD(11), x15 = beforeD(15);
    if (x3 + x11 == 2 * x7 || x7 + x15 == 2 * x11) {
        int m = (2 * x3 - x7) & 255;
        s.mainPred = uint8_t(m);
        markH(m);
    }

    // Bytes 1..5 record lengths above the next symbol, which will sit one past d.
    int a = -s.dA;
    auto above = [&](int i) { return int(histBase[kHistSize + s.histPos + 1 - i * a]); };
    int y1 = above(1), y2 = above(2), y3 = above(3), y4 = above(4), y5 = above(5);
    if (y1 == y3 && y2 == y4) s.mainPred = uint8_t(y3 == y5 ? y2 : y1);
    if (y1 + y3 == 2 * y2) {
        int m = (2 * y1 - y2) & 255;
        s.mainPred = uint8_t(m);
        mark(markB, m); mark(markC, m); mark(markA, m);
    }

    s.histPos = (s.histPos + 1) & (kHistSize - 1);
    s.lastSymbol = d;
}
