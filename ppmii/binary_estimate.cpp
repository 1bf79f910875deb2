#include "ppmii/binary_estimate.h"

#include <algorithm>

#include "ppmii/estimator_tables.h"
#include "ppmii/side_predictors.h"

namespace {

CellTouch touches[4];
CellTouch highTouch;
bool usedHigh = false;
uint32_t estimateSum = 1;

constexpr uint8_t kSmallFreqG[13] = {6, 0, 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 7};

// Reads the main cell at (index, column); a young cell first decays its neighbourhood
// (near and far columns, the same column in entries one index bit away) and counts down.
uint32_t readWithNeighbours(const CellTable& t, CellTouch& tc, uint32_t index, int column, bool high) {
    Cell* row = t.cells + size_t(index) * t.perEntry;
    Cell* m = live(row + column);
    tc.main = m;
    if (m->shift < t.limit1) {
        int s1 = high ? m->shift - 4 : (m->shift - 4) / 3;
        int s2 = high ? m->shift - 3 : m->shift - 4;
        tc.s1 = s1;
        tc.s2 = s2;
        tc.nearCells[0] = live(row + column - 1);
        tc.nearCells[1] = live(row + column + 1);
        decayCell(tc.nearCells[0], s1);
        decayCell(tc.nearCells[1], s1);
        for (int j = 0; j < t.bits; ++j) {
            Cell* c = live(t.cells + size_t(index ^ (1u << j)) * t.perEntry + column);
            decayCell(c, s2);
            tc.indexCells[j] = c;
        }
        tc.indexCount = t.bits;
        if (m->shift < t.limit2) {
            tc.farCells[0] = live(row + column - 2);
            tc.farCells[1] = live(row + column + 2);
            decayCell(tc.farCells[0], s2);
            decayCell(tc.farCells[1], s2);
        } else {
            tc.farCells[0] = tc.farCells[1] = &scratchCell;
        }
        countdownStep(m, t.factor);
    } else {
        tc.s1 = tc.s2 = 0;
        tc.nearCells[0] = tc.nearCells[1] = tc.farCells[0] = tc.farCells[1] = &scratchCell;
        // A grown cell trains no entries one index bit away.
        tc.indexCount = 0;
    }
    return readCell(m);
}

void creditTouch(CellTouch& tc, uint32_t mainAdd, uint32_t neighbourAdd, bool clamp) {
    tc.main->value += mainAdd;
    if (clamp) clampCell(tc.main);
    uint32_t farAdd = neighbourAdd >> tc.s2;
    uint32_t nearAdd = neighbourAdd >> tc.s1;
    tc.nearCells[0]->value += nearAdd;
    tc.nearCells[1]->value += nearAdd;
    tc.farCells[0]->value += farAdd;
    tc.farCells[1]->value += farAdd;
    for (int j = 0; j < tc.indexCount; ++j) tc.indexCells[j]->value += farAdd;
}

// The state for s in c, estimating its frequency first when c's recent state is new.
State* lazyStateFor(Context* c, int s) {
    if (c->maxIndex && recentState(c)->freq == 0) lazyFrequency(c);
    return findState(c, s);
}

}  // namespace

BinaryEstimate estimateBinary(Context* ctx) {
    State* st = oneState(ctx);
    const int s = st->symbol;

    int chain = 0;
    Context* M = ctx;
    while (M && M->maxIndex == 0) {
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
        Context* members[kMaxPath];
        int count = 0;
        for (Context* c = ctx; c && c->maxIndex == 0 && count < kMaxPath; c = suffixOf(c)) members[count++] = c;
        int running = level;
        for (int i = count - 1; i >= 0; --i) {
            State* ms = oneState(members[i]);
            if (ms->freq < running) ms->freq = uint8_t(running);
            running = std::max<int>(running, ms->freq);
        }
    }
    const int d = st->freq;
    model.level = level;
    model.levelGap = d - level;

    const bool confident = s == side.confidentPred;
    const int gap = confident || recurrenceTest(s, 12, 108);
    const int hint = confident || hintTest(s);
    const int nc = !confident;
    Context* sfx = suffixOf(ctx);
    const int m = sfx->maxIndex;
    const int hi = (ctx->flags & kHighSymbols) ? 128 : 0;
    const int hb0 = model.highHistory & 1, hb1 = (model.highHistory >> 1) & 1;
    const int fh = model.firstHit;
    const int sm = sparseMarked(s, model.escCount);
    const int sr = s == model.suffixRecent;

    if (d > 13) {
        usedHigh = true;
        uint32_t index = fh + 2 * (m > 0) + 4 * (o > 3) + 8 * sr + 16 * (model.runLength > 2) + 32 * marked(markA, s) +
                         64 * sm + hi;
        int column = levelBucket[d - 11] - 2;
        uint32_t r = readWithNeighbours(binaryHighTable, highTouch, index, column, true);
        return BinaryEstimate{r, uint32_t(highTouch.main->shift) + 8};
    }
    usedHigh = false;

    const int rl = model.runLength > 0;
    const int pm = model.prevMaxIndex < 2 * m + 7;
    const int sp5 = sparseTable[histBack(1)][histBack(3)][5] == s;
    uint32_t base[3];
    base[0] = fh + 32 * gap + 64 * hb0 + hi + 256 * sp5 + 512 * (o > 3) + 1024 * hb1 + 2048 * sr + 4096 * rl + 8192 * sm;
    base[1] = fh + 32 * rl + 64 * hb0 + hi + 256 * marked(markD, s) + 512 * pm + 1024 * (o > 3) + 2048 * (gap || hint) +
              4096 * marked(markA, s) + 8192 * sm;
    base[2] = fh + 32 * rl + 64 * hb0 + hi + 256 * pm + 512 * (o > 1) + 1024 * sr + 2048 * gap + 4096 * marked(markB, s) +
              8192 * marked(markC, s);
    const uint32_t term32[3] = {uint32_t(32 * gap), uint32_t(32 * rl), uint32_t(32 * rl)};
    const uint32_t term512[3] = {uint32_t(512 * (o > 3)), uint32_t(512 * pm), uint32_t(512 * (o > 1))};
    uint32_t index[4];
    if (m > 0) {
        const int predHit[3] = {s == side.order2Pred, s == side.mainPred, s == side.order1Alt};
        for (int k = 0; k < 3; ++k) {
            int x = k == 0 ? D : m;
            int flag = model.levelGap != 0 || (chain <= 2 && 10 * g >= x);
            index[k] = base[k] - fh - term32[k] + 32 * flag + predHit[k] + binIndexBase[nc * m];
        }
    } else {
        Context* s2 = suffixOf(sfx);
        const int m2 = s2->maxIndex;
        Context* y = suffixOf(s2);
        const int restTotal = (M->maxIndex ? M->freqTotal : 0) - (P ? P->freq : 0);
        for (int k = 0; k < 3; ++k) {
            const int oa = k == 0 ? 3 : 4, ob = k == 0 ? 4 : 5, lim = k == 0 ? 31 : 23;
            const int t1 = k == 0 ? 24 : 28, t2 = k == 0 ? 12 : 16, t3 = k == 0 ? 6 : 10;
            const int ym = k == 0 ? 2 : 3;
            if (m2 == 0 && o > oa && (o > ob || n != 1 || restTotal > lim))
                index[k] = base[k] - term512[k] + 14 - 2 * ((chain < t1) + (chain < t2) + (chain < t3));
            else
                index[k] = base[k] + 16 + 8 * (y && y->maxIndex > ym * m2);
            index[k] += binIndexBase[nc * m2];
        }
    }
    {
        Context* s2 = m == 0 ? suffixOf(sfx) : nullptr;
        int bm = m > 0 ? m : s2->maxIndex;
        index[3] = (s == side.mainPred) + binIndexBase[bm] + 16 * marked(markB, s) + 32 * (side.top2 % 64) +
                   2048 * (s >> 6) + 8192 * marked(markA, s);
    }
    for (int k = 0; k < 4; ++k)
        __builtin_prefetch(binaryTables[k].cells + size_t(index[k]) * binaryTables[k].perEntry + d + 1, 1);
    // A young main cell also trains the same column in every entry one index bit away; those
    // lie far apart in the tables, so their fetches start before the first main cell is read.
    for (int k = 0; k < 4; ++k) {
        const CellTable& t = binaryTables[k];
        for (int j = 0; j < t.bits; ++j)
            __builtin_prefetch(t.cells + size_t(index[k] ^ (1u << j)) * t.perEntry + d + 1, 1);
    }
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t r = readWithNeighbours(binaryTables[k], touches[k], index[k], d + 1, false);
        touches[k].p = r << (8 - touches[k].main->shift);
        sum += touches[k].p;
    }
    estimateSum = sum ? sum : 1;
    return BinaryEstimate{sum >> 2, 16};
}

void creditBinary() {
    if (usedHigh) {
        creditTouch(highTouch, 256, 256, false);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        int32_t c = int32_t(int64_t(1080) * touches[k].p / estimateSum);
        int32_t w = std::min(c, 256);
        creditTouch(touches[k], uint32_t(c), uint32_t(w), true);
    }
}
