#include "ppmii/binary_estimate.h"

#include <algorithm>
#include <cstddef>


namespace ppmii {

namespace {

constexpr uint8_t kSmallFreqG[13] = {6, 0, 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 7};
// (shift - 4) / 3 for the shifts of a young low cell (below 8), read instead of divided.
constexpr int8_t kLowNearExtra[8] = {-1, -1, 0, 0, 0, 0, 0, 1};
static_assert(kLowNearExtra[7] == (7 - 4) / 3 && kLowNearExtra[0] == (0 - 4) / 3 && kLowNearExtra[2] == (2 - 4) / 3);

// Shapes of the binary tables: cells per entry, the shifts below which a main cell trains
// its near (and far) neighbourhood, and the countdown factor.
struct LowShape {
    static constexpr int perEntry = 17, limit1 = 8, limit2 = 7, factor = 7;
    static constexpr bool high = false;
};
struct HighShape {
    static constexpr int perEntry = 28, limit1 = 7, limit2 = 6, factor = 7;
    static constexpr bool high = true;
};

}  // namespace

// Finds the cells one index bit away from the main cell (the same column in the entries
// index ^ 2^j), records them in tc and starts their fetches: they lie far apart in the
// tables, so the fetches should start before the first main cell is read. Returns the main
// cell, given its start value if it was stale.
template <class Shape, int Bits>
Cell* BinaryEstimator::locateIndexCells(Cell* cells, CellTouch& tc, uint32_t index, int column) {
    Cell* const m = tables.live(cells + size_t(index) * Shape::perEntry + column, tables.cellGeneration);
    // A grown main cell trains no neighbours.
    if (m->shift >= Shape::limit1) return m;
    for (int j = 0; j < Bits; ++j) {
        // index ^ 2^j is index - 2^j when the bit is set, else index + 2^j.
        const ptrdiff_t step = ptrdiff_t(Shape::perEntry) << j;
        Cell* c = (index >> j) & 1 ? m - step : m + step;
        __builtin_prefetch(c, 1);
        tc.indexCells[j] = c;
    }
    return m;
}

// Reads the main cell m (found by locateIndexCells) and counts it down while young. A young cell also
// trains its neighbourhood (near and far columns, and the index cells found by
// locateIndexCells): their decay is left pending until the decision is settled, so that a
// confirmation decays and credits each of them in one pass. Only this file touches the
// binary tables, so nothing reads those cells in between.
template <class Shape>
uint32_t BinaryEstimator::readWithNeighbours(CellTouch& tc, Cell* m) {
    const uint8_t gen = tables.cellGeneration;
    tc.main = m;
    const int shift = m->shift;
    if (shift < Shape::limit1) {
        tc.s1 = Shape::high ? shift - 4 : kLowNearExtra[shift];
        static_assert(Shape::high || Shape::limit1 <= 8);
        tc.s2 = Shape::high ? shift - 3 : shift - 4;
        tc.nearCells[0] = tables.live(m - 1, gen);
        tc.nearCells[1] = tables.live(m + 1, gen);
        if (shift < Shape::limit2) {
            tc.farCells[0] = tables.live(m - 2, gen);
            tc.farCells[1] = tables.live(m + 2, gen);
            tc.farCount = 2;
        } else {
            tc.farCount = 0;
        }
        tc.young = true;
        countdownStep(m, Shape::factor);
    } else {
        // A grown cell trains no neighbours.
        tc.young = false;
    }
    return readCell(m);
}

// Decays the pending neighbourhood of a read and adds a confirmation's credit (0 after a
// refusal) in one pass over the cells. A young read trains all Bits index cells.
template <int Bits>
void BinaryEstimator::settleNeighbours(const CellTouch& tc, uint32_t neighbourAdd) {
    if (!tc.young) return;
    const uint8_t gen = tables.cellGeneration;
    const int s1 = tc.s1, s2 = tc.s2;
    const uint32_t nearAdd = neighbourAdd >> s1, farAdd = neighbourAdd >> s2;
    for (Cell* c : tc.nearCells) settleCell(c, s1, nearAdd);
    for (int i = 0; i < tc.farCount; ++i) settleCell(tc.farCells[i], s2, farAdd);
    for (int j = 0; j < Bits; ++j) settleCell(tables.live(tc.indexCells[j], gen), s2, farAdd);
}

void BinaryEstimator::settlePending() {
    if (!pending) return;
    pending = false;
    if (usedHigh) {
        settleNeighbours<kBinaryHighBits>(highTouch, neighbourAdds[0]);
        return;
    }
    settleNeighbours<kBinaryBits[0]>(touches[0], neighbourAdds[0]);
    settleNeighbours<kBinaryBits[1]>(touches[1], neighbourAdds[1]);
    settleNeighbours<kBinaryBits[2]>(touches[2], neighbourAdds[2]);
    settleNeighbours<kBinaryBits[3]>(touches[3], neighbourAdds[3]);
}

// A confirmation's credit of one low table's main cell: its share of the estimate; the
// same share (at most 256) is left for its neighbourhood.
void BinaryEstimator::creditLow(const CellTouch& tc, uint32_t& neighbourAdd) const {
    // The quotient fits 32 bits: p is at most about 2^16.
    const int32_t c = int32_t(1080u * tc.p / binarySum);
    tc.main->value += uint32_t(c);
    clampCell(tc.main);
    neighbourAdd = uint32_t(std::min(c, 256));
}

// The state for s in c, estimating its frequency first when c's recent state is new.
State* BinaryEstimator::lazyStateFor(Context* c, int s) {
    if (c->maxIndex && recentState(c)->freq == 0) lazyFrequency(c);
    return findState(c, s);
}

BinaryEstimate BinaryEstimator::estimateBinary(Context* ctx) {
    settlePending();
    State* st = oneState(ctx);
    const int s = st->symbol;

    // The chain of single-state contexts from ctx down; their frequencies are raised below.
    Context* members[kMaxPath];
    int chain = 0;
    Context* M = ctx;
    while (M && M->maxIndex == 0) {
        if (chain < kMaxPath) members[chain] = M;
        ++chain;
        M = suffixOf(M);
    }
    int o = model.codingOrder - chain;
    while (suffixOf(M) && recentState(M)->freq == 0 && recentState(M)->symbol == s) {
        M = suffixOf(M);
        --o;
    }
    if (M->maxIndex && recentState(M)->freq == 0) lazyFrequency(M);
    model.suffixRecent = recentState(M)->symbol;

    State* P = findState(M, s);
    const int n = M->maxIndex;
    const int a = 10 * (n + 1);
    int f = P ? P->freq : 0;
    Context* N = suffixOf(M);
    if (P && M->maxIndex && firstState(M)[0].freq + firstState(M)[1].freq < 2 * f + 24 && N &&
        M->freqTotal <= N->freqTotal + a) {
        State* q = lazyStateFor(N, s);
        int b = q ? q->freq : 0;
        inheritAdjust(M, P, a, b, (N->maxIndex + 1) * (a < M->freqTotal ? 7 : 5));
        f = P->freq;
    }
    const int T = M->maxIndex ? M->freqTotal : f;

    const int g = f <= 12 ? kSmallFreqG[f] : f - (f < 65) - 4;
    const int D = T - g;
    int level;
    if (2 * g < 9 * D)
        level = 1 + (3 * D < 2 * g) + (3 * D < 4 * g) + (7 * D < 2 * g) + (5 * D < 2 * g) + (D < 4 * g);
    else
        level = 6 + (7 * D < g) + (11 * D < g) + (8 * D < g) + (6 * D < g);

    // Raise the chain from its deepest single-state member up to ctx.
    {
        const int count = std::min(chain, kMaxPath);
        int running = level;
        // Branch-free: whether a member is raised does not follow a pattern.
        for (int i = count - 1; i >= 0; --i) {
            State* ms = oneState(members[i]);
            running = std::max<int>(running, ms->freq);
            ms->freq = uint8_t(running);
        }
    }
    const int d = st->freq;
    model.levelGap = d - level;

    const bool confident = s == side.confidentPred;
    const int gap = confident || side.recurrenceTest(s, 12, 108);
    const int hint = confident || side.hintTest(s);
    const int nc = !confident;
    Context* sfx = suffixOf(ctx);
    const int m = sfx->maxIndex;
    const int hi = (ctx->flags & kHighSymbols) ? 128 : 0;
    const int hb0 = model.highHistory & 1, hb1 = (model.highHistory >> 1) & 1;
    const int fh = model.firstHit;
    const int sm = side.sparseMarked(s, model.escCount);
    const int sr = s == model.suffixRecent;

    if (d > 13) {
        usedHigh = true;
        uint32_t index = fh + 2 * (m > 0) + 4 * (o > 3) + 8 * sr + 16 * (model.runLength > 2) + 32 * side.marked(side.markA, s) +
                         64 * sm + hi;
        int column = levelBucket[d - 11] - 2;
        Cell* main = locateIndexCells<HighShape, kBinaryHighBits>(tables.binaryHighTable.cells, highTouch, index, column);
        uint32_t r = readWithNeighbours<HighShape>(highTouch, main);
        pending = true;
        neighbourAdds[0] = 0;
        return BinaryEstimate{r, uint32_t(highTouch.main->shift) + 8};
    }
    usedHigh = false;

    const int rl = model.runLength > 0;
    const int pm = model.prevMaxIndex < 2 * m + 7;
    const int sp5 = side.sparseTable[side.histBack(1)][side.histBack(3)][5] == s;
    const int o3 = o > 3, mA = side.marked(side.markA, s), mB = side.marked(side.markB, s);
    // The first three indexes without their 1, 32 and 512 terms (which depend on the order
    // of the suffix) and without the count base.
    const uint32_t shared = 64 * hb0 + hi;
    const uint32_t rest[3] = {
        shared + 256 * sp5 + 1024 * hb1 + 2048 * sr + 4096 * rl + 8192 * sm,
        shared + 256 * side.marked(side.markD, s) + 1024 * o3 + 2048 * (gap || hint) + 4096 * mA + 8192 * sm,
        shared + 256 * pm + 1024 * sr + 2048 * gap + 4096 * mB + 8192 * side.marked(side.markC, s)};
    const uint32_t term32[3] = {uint32_t(32 * gap), uint32_t(32 * rl), uint32_t(32 * rl)};
    const uint32_t term512[3] = {uint32_t(512 * o3), uint32_t(512 * pm), uint32_t(512 * (o > 1))};
    uint32_t index[4];
    if (m > 0) {
        const uint32_t bib = binIndexBase[nc * m];
        const bool gapSet = model.levelGap != 0, shortChain = chain <= 2;
        const uint32_t flag0 = gapSet || (shortChain && 10 * g >= D);
        const uint32_t flag12 = gapSet || (shortChain && 10 * g >= m);
        index[0] = rest[0] + term512[0] + 32 * flag0 + (s == side.order2Pred) + bib;
        index[1] = rest[1] + term512[1] + 32 * flag12 + (s == side.mainPred) + bib;
        index[2] = rest[2] + term512[2] + 32 * flag12 + (s == side.order1Alt) + bib;
    } else {
        Context* s2 = suffixOf(sfx);
        const int m2 = s2->maxIndex;
        Context* y = suffixOf(s2);
        const int restTotal = (M->maxIndex ? M->freqTotal : 0) - (P ? P->freq : 0);
        const uint32_t bib = binIndexBase[nc * m2];
        // The second and third tables share their thresholds.
        for (int k = 0; k < 2; ++k) {
            const int oa = k == 0 ? 3 : 4, ob = k == 0 ? 4 : 5, lim = k == 0 ? 31 : 23;
            const int t1 = k == 0 ? 24 : 28, t2 = k == 0 ? 12 : 16, t3 = k == 0 ? 6 : 10;
            const int ym = k == 0 ? 2 : 3;
            const bool deep = m2 == 0 && o > oa && (o > ob || n != 1 || restTotal > lim);
            const uint32_t add = deep ? 14 - 2 * ((chain < t1) + (chain < t2) + (chain < t3))
                                      : 16 + 8 * (y && y->maxIndex > ym * m2);
            for (int j = k; j <= 2 * k; ++j)
                index[j] = rest[j] + fh + term32[j] + (deep ? 0 : term512[j]) + add + bib;
        }
    }
    {
        Context* s2 = m == 0 ? suffixOf(sfx) : nullptr;
        int bm = m > 0 ? m : s2->maxIndex;
        index[3] = (s == side.mainPred) + binIndexBase[bm] + 16 * mB + 32 * (side.top2 % 64) + 2048 * (s >> 6) +
                   8192 * mA;
    }
    const int column = d + 1;
    Cell* const cells[4] = {tables.binaryTables[0].cells, tables.binaryTables[1].cells, tables.binaryTables[2].cells, tables.binaryTables[3].cells};
    for (int k = 0; k < 4; ++k) __builtin_prefetch(cells[k] + size_t(index[k]) * LowShape::perEntry + column, 1);
    Cell* main[4];
    main[0] = locateIndexCells<LowShape, kBinaryBits[0]>(cells[0], touches[0], index[0], column);
    main[1] = locateIndexCells<LowShape, kBinaryBits[1]>(cells[1], touches[1], index[1], column);
    main[2] = locateIndexCells<LowShape, kBinaryBits[2]>(cells[2], touches[2], index[2], column);
    main[3] = locateIndexCells<LowShape, kBinaryBits[3]>(cells[3], touches[3], index[3], column);
    uint32_t r[4];
    for (int k = 0; k < 4; ++k) r[k] = readWithNeighbours<LowShape>(touches[k], main[k]);
    pending = true;
    for (uint32_t& a : neighbourAdds) a = 0;
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        touches[k].p = r[k] << (8 - touches[k].main->shift);
        sum += touches[k].p;
    }
    binarySum = sum ? sum : 1;
    return BinaryEstimate{sum >> 2, 16};
}

void BinaryEstimator::creditBinary() {
    if (usedHigh) {
        highTouch.main->value += 256;
        neighbourAdds[0] = 256;
        return;
    }
    for (int k = 0; k < 4; ++k) creditLow(touches[k], neighbourAdds[k]);
}

}  // namespace ppmii
