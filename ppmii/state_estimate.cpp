/*
 * Turns the states of a context into share estimates by summing four adaptive cells, each picked
 * from its own table by a different mix of order, history and side-predictor marks. A prepare step
 * comes first: it adjusts frequencies, takes the escape share out of its cell, sets remainingTotal
 * and fills the view. The estimate calls read that view and leave the cells they touched in a
 * group. creditState then pays the cells of the latest estimate, while trainEscape raises the
 * escape cells chosen by the latest prepare step. For a masked context, buildCandidates must run
 * before the prepare step.
 */
#include "ppmii/state_estimate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ppmii/byte_scan.h"

namespace ppmii {

namespace {

// Ceiling of the mean that combine returns, 524287; its floor is 1, so an estimate is never zero.
constexpr uint32_t kPrecisionMax = (1u << 19) - 1;

// Quantised ages of a symbol's last occurrence: exact up to 16, then widening buckets up to
// 22 for 260 and more. A table, since ages jump about from candidate to candidate.
constexpr auto buildAgeBuckets() {
    struct T { uint8_t v[261]; } t{};
    for (uint32_t a = 0; a <= 260; ++a)
        t.v[a] = uint8_t(a <= 16 ? a : a <= 19 ? 17 : a <= 24 ? 18 : a <= 43 ? 19 : a <= 97 ? 20 : a <= 259 ? 21 : 22);
    return t;
}
constexpr auto ageBucket = buildAgeBuckets();



int statesOfContext(const Context* c) { return c->maxIndex + 1; }
// With maxIndex 0 there is a single state, reached through oneState, and its frequency serves as
// the total.
int totalOf(Context* c) { return c->maxIndex ? c->freqTotal : oneState(c)->freq; }

}  // namespace

// Reads a main cell and counts it down while young. A young cell also trains its near
// columns (and its far ones while below the second limit); their decay is left pending
// until the decision is settled (creditState or refuseState), which decays and credits
// each cell in one pass. Nothing reads the state tables in between.
uint32_t StateEstimator::readState(Cell* m, StateTouch& tc, uint8_t gen) {
    tables.live(m, gen);
    tc.main = m;
    // The touch keeps the shift from before countdownStep; the scaling below reads m->shift again,
    // after it.
    const int shift = m->shift;
    tc.shift = shift;
    if (shift < kLimit1) countdownStep(m, kFactor);
    const uint32_t r = readCell(m);
    // Brings cells of different shifts to one scale: shift 7 multiplies by 16, shift 4 by 128. The
    // shift must not exceed 11.
    tc.p = r << (11 - m->shift);
    return tc.p;
}

// Maps a frequency to a level through its share of remainingTotal in 256ths. With f = 10, bias =
// 128 and a total of 100, (2560 - 128) / 100 gives index 24. Small frequencies that the bias turns
// negative count as 0, and indexes stop at 257, the last entry used.
int StateEstimator::levelFor(int32_t f, int32_t bias) const {
    // f is a byte frequency, so the quotient fits a 32-bit division.
    int32_t num = 256 * f - bias;
    uint32_t r = remainingTotal > 0 ? uint32_t(remainingTotal) : 1;
    if (num < 0) num = 0;
    uint32_t idx = uint32_t(num) / r;
    return levelBucket[idx > 257 ? 257 : idx];
}

// Copies what stays fixed while the states of one context are estimated. It must run after
// suffixRecent is set and after the recent state has been moved, because view.recent is a pointer
// into the state list.
void StateEstimator::gatherView(Context* ctx) {
    ContextView& v = view;
    v.recent = recentState(ctx);
    v.recentSymbol = v.recent->symbol;
    v.suffixRecent = model.suffixRecent;
    v.mainPred = side.mainPred;
    v.confidentPred = side.confidentPred;
    v.order2Pred = side.order2Pred;
    v.order1Alt = side.order1Alt;
    v.deltaPred = side.deltaPred;
    v.c1 = side.c1;
    v.noConfident = side.noConfident;
    v.clsHash = int(side.clsHash);
    v.stamp = side.stamp;
    v.escCount = model.escCount;
}

uint32_t StateEstimator::combine(Group& g, const uint32_t index[4], int column) {
    // The four main cells lie in four large tables: start all four fetches at once.
    // A young cell also trains its neighbours two columns either way, which may lie on the
    // next or previous cache line.
    Cell* rows[4];
    for (int k = 0; k < 4; ++k) {
        Cell* m = g.tables[k].cells + size_t(index[k]) * kPerEntry + column;
        // The lines of m - 2 and m + 2 hold m as well.
        __builtin_prefetch(m - 2, 1);
        __builtin_prefetch(m + 2, 1);
        rows[k] = m;
    }
    const uint8_t gen = tables.cellGeneration;
    uint32_t sum = 0;
    // creditState sets the bonus to 32; each estimate after that takes off 1 until it rests at 16,
    // so a credit soon after the last one pays more.
    if (g.bonus > 16) g.bonus -= 1;
    for (int k = 0; k < 4; ++k) sum += readState(rows[k], g.touches[k], gen);
    pendingGroup = &g;
    // creditState divides by this sum, so it must not be zero.
    estimateSum = sum ? sum : 1;
    return std::clamp<uint32_t>(sum >> 2, 1, kPrecisionMax);
}

// Walks down the suffixes, skipping those with as many states as ctx, and returns the recent
// symbol of the first that differs. The -1 at the end of the chain equals no symbol, so
// comparisons with it fail for every state.
int StateEstimator::recentOfDifferentSuffix(Context* ctx, int n) const {
    for (Context* c = suffixOf(ctx); c; c = suffixOf(c))
        if (c->maxIndex != n) return recentState(c)->symbol;
    return -1;
}

void StateEstimator::prepareFirstContext(Context* ctx) {
    // A recent state with frequency 0 goes through lazyFrequency before any total or frequency is
    // read here.
    if (recentState(ctx)->freq == 0) lazyFrequency(ctx);
    const int n = ctx->maxIndex, N = n + 1;
    Context* S = suffixOf(ctx);
    State* list = statesOf(ctx);
    {
        const int T = ctx->freqTotal;
        if (S && S->maxIndex && S->freqTotal >= T && !(ctx->flags & kRescaled)) {
            const int Ns = statesOfContext(S), Ts = S->freqTotal;
            int k = 1;
            // By default only the first state is adjusted. More are taken when the two leading
            // frequencies are small and the suffix's mean frequency is at least this context's: N
            // = 20, T = 50, Ts = 400 gives 400 / 100 + 8 = 12 states.
            if (list[0].freq + list[1].freq < 120 && int64_t(N) * Ts >= int64_t(Ns) * T)
                k = std::min(N, Ts / (2 * std::max(T, 1)) + 8);
            const int a = 10 * N, c = Ns * (a < T ? 11 : 7);
            for (int i = k - 1; i >= 0; --i) inheritAdjust(ctx, &list[i], a, suffixFreqFor(S, list[i].symbol), c);
        }
    }
    bool gapAny = false;
    for (int i = 0; i <= n; ++i) {
        int s = list[i].symbol;
        // Marking the context's own symbols here makes isMasked below mean "occurs in this
        // context", so the loop must finish before the escape index is built. It also keeps these
        // symbols out of buildCandidates for the shorter contexts that follow.
        model.charMask[s] = model.escCount;
        if (!gapAny && side.recurrenceTest(s, 5, 30)) gapAny = true;
    }
    // Read afresh, since the adjustments above work on the context itself.
    const int T = ctx->freqTotal;
    escape = freshEscape();
    // With all 256 symbols present nothing is left to escape to, so no escape cell is chosen and
    // the total gets just 1 extra.
    if (N == 256) {
        remainingTotal = T + 1;
        model.suffixRecent = list[0].symbol;
    } else {
        const int Ns = S ? statesOfContext(S) : 0;
        model.suffixRecent = recentOfDifferentSuffix(ctx, n);
        const int hb0 = model.highHistory & 1, hb1 = (model.highHistory >> 1) & 1;
        const int g = gapAny || (isMasked(side.mainPred) && side.noConfident == 0);
        // Each condition adds its own power of two. With N = 4, Ns = 5 and T = 60, 15 < 16 sets 1
        // and 48 < 60 sets 2, so the low part is 3.
        const int x = (3 * Ns < 4 * N) + 2 * (12 * N < T) + 4 * hb1 + 8 * (model.prevMaxIndex < 2 * Ns + n) + 16 * g +
                      32 * hb0 + (ctx->flags & kSymbolFlags) + 256 * unmasked(side.order2Pred) +
                      512 * unmasked(model.suffixRecent);
        const int L = levelBucket[n - 1];
        Cell* E = tables.live(&tables.escapeTable1[L][x]);
        escape.cell = E;
        // Shifts for the neighbours' decay here and their gain in trainEscape: at E->shift 9, t is
        // 3 and u is 4, so they move by an eighth and a sixteenth. creditState adds nothing back
        // to them.
        escape.t = (E->shift - 2) / 2;
        escape.u = (E->shift - 1) >> 1;
        escape.below = tables.live(&tables.escapeTable1[L - 1][x]);
        escape.above = tables.live(&tables.escapeTable1[L + 1][x]);
        decayTruncating(escape.below, escape.t);
        decayTruncating(escape.above, escape.t);
        escape.neighbours[0] = tables.live(&tables.escapeTable1[L][x ^ 2]);
        escape.neighbours[1] = tables.live(&tables.escapeTable1[L][x ^ 512]);
        decayTruncating(escape.neighbours[0], escape.u);
        decayTruncating(escape.neighbours[1], escape.u);
        // When the cell is older, cross stays as freshEscape set it. trainEscape writes through it
        // without a test, so that default must be writable.
        if (E->shift < 9) {
            int sRecent = S ? recentState(S)->symbol : -1;
            // Drops bits 4 and 8 and everything from 256 up, then sets bit 8 by the same test that
            // prepareMaskedContext uses for bit 8 of its index into this table.
            int y = (x & 0xF3) + 8 * (unmasked(side.order2Pred) || unmasked(sRecent));
            escape.cross = tables.live(&tables.escapeTable2[L][y]);
            decayTruncating(escape.cross, escape.u);
        }
        // The share is taken out of the cell now and trainEscape adds the total back if called:
        // value 12800 at shift 7 gives 100 and leaves 12700. A share of 0 still counts as 1 in the
        // total.
        int32_t esc = int32_t(E->value >> E->shift);
        E->value -= uint32_t(esc);
        remainingTotal = T + esc + (esc == 0);
    }
    initialTotal = remainingTotal;

    const int r = recentState(ctx)->symbol;
    // The recent state moves to the front only if another guess agrees with it. At orders 0 and 1
    // the order1Alt test replaces the others; from order 3 on, order2Pred may agree as well.
    bool flag = N < 256 && (r == side.mainPred || r == side.order1Alt || r == model.suffixRecent);
    if (model.codingOrder <= 1)
        flag = r == side.order1Alt;
    else if (model.codingOrder >= 3)
        flag = flag || r == side.order2Pred;
    if (flag && recentIndex(ctx) > 0) {
        moveState(list, recentIndex(ctx), 0);
        setRecentIndex(ctx, 0);
    }
    gatherView(ctx);
    const int o = model.codingOrder, hh = model.highHistory & 3;
    // The index parts that are the same for every state of the context; index[3] has none.
    view.base[0] = uint32_t(orderBucket1(o));
    view.base[1] = uint32_t(orderBucket3(o) + 4 * hh);
    view.base[2] = uint32_t(orderBucket2(o) + 4 * (hh == 3));
}

uint32_t StateEstimator::estimateFirstState(Context* ctx, State* st) {
    (void)ctx;
    const ContextView& v = view;
    const int s = st->symbol, f = st->freq;
    // The bias of 128 is half of 256, so f is weighed as f - 1/2; the masked estimate uses 64, a
    // quarter.
    const int L = levelFor(f, 128);
    // The confident guess takes hint and gap as given and zeroes the distance and class history,
    // so its cells do not scatter over those conditions.
    const bool confident = s == v.confidentPred;
    const int hint = confident || side.hintTest(s);
    const int gap = confident || side.recurrenceTest(s, 11, 110);
    const int dist = confident ? 0 : std::abs(s - v.recentSymbol);
    const int hc = confident ? 0 : v.clsHash;
    const int isMain = s == v.mainPred;
    const int high = s >= 0x40;
    const int mA = side.marked(side.markA, s), mD = side.marked(side.markD, s);
    uint32_t index[4];
    index[0] = v.base[0] + 4 * (s == v.suffixRecent) + 8 * (s >> 3) + 256 * side.marked(side.markB, s) + 512 * mA +
               1024 * hint + 2048 * isMain;
    index[1] = v.base[1] + 16 * high + 32 * side.marked(side.markC, s) + 64 * mD + 128 * gap + 256 * hint + 512 * isMain;
    index[2] = v.base[2] + 16 * (st == v.recent) + 8 * high + 32 * (mD || isMain) + 64 * (s == v.order2Pred) +
               128 * (s == v.order1Alt) + 256 * (side.marked(side.markF, s) || dist < 16) + 512 * gap;
    // clsHash stays below 125 and there are five classes, so the pair takes 625 values and the
    // index runs from 0 to 2499.
    index[3] = side.sparseMarked(s, v.escCount) + 2 * mA + 4 * (hc + 125 * symbolClass[s]);
    return combine(firstGroup, index, L + 1);
}

// Collects the states whose symbols are still unmasked, masks them, and orders them by how
// promising they look: recent state and main guess in front, marked states next, the rest by
// falling frequency behind a limit. It leaves the count and frequency sum that
// prepareMaskedContext starts from.
int StateEstimator::buildCandidates(Context* ctx) {
    State* list = firstState(ctx);
    // The candidates are ordered as list positions with their frequencies beside them: an
    // insertion then moves two byte arrays, and the scans for its place read one of them.
    // 16 spare bytes each for shiftUp.
    uint8_t freqs[256 + 16];
    uint8_t order[256 + 16];
    auto place = [&](int from, int to) {
        // Saved first, because shifting the entries between to and from overwrites slot from.
        const uint8_t f = freqs[from], o = order[from];
        shiftUp(freqs, to, from);
        shiftUp(order, to, from);
        freqs[to] = f;
        order[to] = o;
    };
    int count = 0;
    int front = 0, second = 8;
    State* recent = recentState(ctx);
    if (!isMasked(recent->symbol)) {
        model.charMask[recent->symbol] = model.escCount;
        freqs[count] = recent->freq;
        order[count++] = uint8_t(recent - list);
        // The main guess goes ahead of the recent state when there is a confident guess, and right
        // behind it otherwise.
        front = side.noConfident == 0 ? 0 : 1;
    }
    const uint32_t stamp = side.stamp;
    const uint8_t esc = model.escCount;
    const int mainPred = side.mainPred;
    for (int i = 0; i <= ctx->maxIndex; ++i) {
        const State* p = &list[i];
        const int sym = p->symbol;
        if (model.charMask[sym] == esc) continue;
        model.charMask[sym] = esc;
        const int pos = count;
        const uint8_t f = p->freq;
        freqs[count] = f;
        order[count++] = uint8_t(i);
        if (sym == mainPred) {
            if (pos > front) place(pos, front);
        } else if (side.markHStore[sym + 16] == stamp || side.markA[sym] == stamp) {
            // Up to the second limit, then up past smaller frequencies, never to the front.
            int to = pos > second ? second : pos;
            if (to > 1) to = lastAtLeast(freqs, 1, to, f) + 1;
            if (to < pos) place(pos, to);
            // Each marked state moves the limit on by one, so later unmarked states cannot climb
            // in among the early slots.
            if (to <= second) ++second;
        } else {
            // Up past smaller frequencies, never past the second limit.
            const int to = pos > second ? lastAtLeast(freqs, second, pos, f) + 1 : pos;
            if (to < pos) place(pos, to);
        }
    }
    State** cand = model.candidateList;
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        cand[i] = list + order[i];
        sum += freqs[i];
    }
    candidateFreqSum = sum;
    model.candidateCount = count;
    return count;
}

// Counterpart of prepareFirstContext for a context reached after an escape: totals cover only the
// candidates, so buildCandidates must have filled candidateList, candidateCount and
// candidateFreqSum for this same context.
void StateEstimator::prepareMaskedContext(Context* ctx) {
    escape = freshEscape();
    const int m = model.candidateCount;
    int32_t e = candidateFreqSum;
    const int n = ctx->maxIndex, N = n + 1;
    if (N == 256 || n == 0) {
        // A single state left unmasked can only happen after pruning lost the symbols of a
        // suffix; it has no escape estimate either.
        model.suffixRecent = -1;
        remainingTotal = e + 1;
    } else {
        Context* S = suffixOf(ctx);
        const int Ns = statesOfContext(S), Ts = totalOf(S);
        int T = ctx->freqTotal;
        // Compares mean frequencies without dividing, e / m against T / n, using the values from
        // before the adjustment: n = 9, e = 40, m = 5, T = 60 gives 360 > 300.
        const int b1 = int64_t(n) * e > int64_t(m) * T;
        State* list = statesOf(ctx);
        if (list[0].freq + list[1].freq < 90 && T < 2 * Ts) {
            // Only the first candidate is adjusted when it is alone or the suffix's mean frequency
            // is no higher than the candidates' mean; otherwise all m are.
            int first = (m == 1 || int64_t(Ts) * m <= int64_t(e) * Ns) ? 0 : m - 1;
            const int a = 10 * N, c = Ns * (10 * N < T ? 10 : 8);
            for (int i = first; i >= 0; --i) {
                State* p = model.candidateList[i];
                int before = p->freq;
                inheritAdjust(ctx, p, a, suffixFreqFor(S, p->symbol), c);
                // Keeps e equal to the candidates' frequencies as inheritAdjust changes them,
                // since remainingTotal is built from it.
                e += p->freq - before;
            }
        }
        T = ctx->freqTotal;
        model.suffixRecent = recentOfDifferentSuffix(ctx, n);
        const int sRecent = recentState(S)->symbol;
        const int x = (2 * (Ns - N) <= m) + 2 * (32 * n < T) + 4 * b1 +
                      8 * (unmasked(sRecent) || unmasked(side.order2Pred)) + 16 * (model.highHistory & 3) +
                      (ctx->flags & kSymbolFlags);
        const int L = levelBucket[n - 1];
        Cell* E = tables.live(&tables.escapeTable2[L][x]);
        escape.cell = E;
        escape.t = (E->shift - 2) / 2;
        // Much weaker than in the first context: at shift 9 the side cells move by 1/128 instead
        // of 1/16.
        escape.u = E->shift - 2;
        escape.below = tables.live(&tables.escapeTable2[L - 1][x]);
        escape.above = tables.live(&tables.escapeTable2[L + 1][x]);
        decayTruncating(escape.below, escape.t);
        decayTruncating(escape.above, escape.t);
        if (E->shift < 10) {
            escape.neighbours[0] = tables.live(&tables.escapeTable2[L][x ^ 2]);
            escape.neighbours[1] = tables.live(&tables.escapeTable2[L][x ^ 8]);
            decayTruncating(escape.neighbours[0], escape.u);
            decayTruncating(escape.neighbours[1], escape.u);
            // Expands to 4, 8, 256 and 512 times the four tests plus 1024 * L, a flat offset into
            // escapeTable1. It lands in row L only while a row holds 1024 cells.
            int y = (x & 0xF3) + 4 * ((model.codingOrder < 2) +
                                      2 * ((model.prevMaxIndex < 2 * Ns + n) +
                                           32 * (unmasked(side.order2Pred) + 2 * (unmasked(model.suffixRecent) + 2 * L))));
            escape.cross = tables.live(&tables.escapeTable1[0][0] + y);
            decayTruncating(escape.cross, escape.u);
        }
        int32_t esc = int32_t(E->value >> E->shift);
        E->value -= uint32_t(esc);
        remainingTotal = e + esc + (esc == 0);
    }
    const State* rs = recentState(ctx);
    const uint32_t maskedCode = 256 * (4 * (model.highHistory & 3) + (N == 256) + 2 * (rs->symbol >= 0x40));
    initialTotal = remainingTotal;
    gatherView(ctx);
    const int o = model.codingOrder;
    view.base[0] = uint32_t(256 * orderBucket2(o));
    view.base[1] = uint32_t(64 * orderBucket3(o));
    view.base[2] = uint32_t(maskedCode + 64 * orderBucket1(o));
}


uint32_t StateEstimator::estimateMaskedState(Context* ctx, State* st) {
    (void)ctx;
    const ContextView& v = view;
    const int s = st->symbol, f = st->freq;
    const int L = levelFor(f, 64);
    int column = L + 1;
    const int dist = std::abs(s - v.recentSymbol);
    // Distance 0 gives 3, distance 1 gives 2, 2 to 15 give 1, and more gives 0.
    int near3 = (dist == 0) + (dist < 2) + (dist < 16);
    int hint = side.hintTest(s);
    int gap = side.recurrenceTest(s, 11, 110);
    const uint32_t stamp = v.stamp;
    const uint32_t o0 = side.recentStamps[s][0], o1 = side.recentStamps[s][1];
    // How much the current gap differs from the previous one: stamp 1000 with occurrences at 900
    // and 805 gives |100 - 95| = 5, regular enough for the test below 16. Signed 64-bit arithmetic
    // keeps a negative difference from wrapping.
    int64_t per = std::llabs(int64_t(stamp) - 2 * int64_t(o0) + int64_t(o1));
    const uint32_t age = stamp - o0;
    int ageQ = ageBucket.v[age < 260 ? age : 260];
    const int isMain = s == v.mainPred;
    if (isMain) {
        // Lies outside the 0 to 22 of ageBucket yet below the 32 that the next index bit uses, so
        // the main guess has rows of its own.
        ageQ = 31;
        if (v.noConfident == 0) {
            hint = 1;
            near3 = 2;
            per = 0;
            gap = 1;
            // Moves the column about halfway towards 26: L = 5 uses column 16 instead of 6.
            column = L + 1 + (25 - L) / 2;
        }
    }
    const int high = s >= 0x40;
    uint32_t index[4];
    index[0] = v.base[0] + (s >> 4) + 16 * near3 + 64 * (per < 16) + 128 * side.marked(side.markB, s) + 1024 * hint;
    index[1] = v.base[1] + ageQ + 32 * side.marked(side.markC, s) + 256 * side.marked(side.markF, s) + 512 * high +
               1024 * (std::abs(s - v.deltaPred) < 8) + 2048 * gap;
    index[2] = v.base[2] + high + 2 * near3 + 8 * isMain + 16 * (s == v.order2Pred || side.marked(side.markD, s)) +
               32 * (s == v.suffixRecent || s == v.order1Alt) + 256 * gap;
    index[3] = (s == v.c1 || side.marked(side.markE, s)) + 2 * side.marked(side.markA, s) + 4 * side.sparseMarked(s, v.escCount) +
               8 * (125 * symbolClass[s] + v.clsHash);
    return combine(maskedGroup, index, column);
}

void StateEstimator::creditState(bool first) {
    Group& g = first ? firstGroup : maskedGroup;
    pendingGroup = nullptr;
    const uint8_t gen = tables.cellGeneration;
    int best = 0;
    for (int k = 0; k < 4; ++k) {
        StateTouch& tc = g.touches[k];
        // The quotient fits 32 bits: p is below 2^20.
        int32_t c = int32_t(1024u * tc.p / estimateSum) + g.bonus;
        tc.main->value += uint32_t(c);
        clampCell(tc.main);
        settleNeighbours(tc, uint32_t(std::min(c, 256)), gen);
        // Despite the name, this picks the touch with the smallest p; ties keep the lower index.
        if (tc.p < g.touches[best].p) best = k;
    }
    if (best == g.lastBest) {
        g.hits[best] += 1;
        // A table that keeps giving the smallest p has its cell's value and shift reduced
        // together. The quotient stays about the same (1281 >> 7 and 641 >> 6 are both 10), but
        // the factor in readState doubles.
        if (g.hits[best] > (first ? 10 : 7)) {
            Cell* m = g.touches[best].main;
            int floor = model.maxOrder <= 5 ? 5 : 4;
            if (m->shift > floor) {
                m->value = (m->value + 1) >> 1;
                m->shift -= 1;
            }
            g.hits[best] = first ? 5 : 0;
        }
    }
    g.bonus = 32;
    g.lastBest = best;
    if (escape.cell) {
        int limit = first ? 9 : 10;
        if (escape.cell->shift < limit) countdownStep(escape.cell, first ? 7 : 8);
    }
    if (!first) model.runLength = model.runLengthStart;
}

// Raises the cells that the last prepare step picked, with the shifts stored then; ctx must be
// that step's context. Without an escape cell there is nothing to train.
void StateEstimator::trainEscape(bool first, Context* ctx) {
    if (!escape.cell) return;
    const int32_t R0 = initialTotal;
    const int n = ctx->maxIndex;
    int q;
    if (first)
        q = statesOf(ctx)[n / 8].freq;
    else
        q = model.candidateList[std::min(model.candidateCount - 1, model.candidateCount / 4)]->freq;
    const int lastFreq = firstState(ctx)[n].freq;
    escape.cell->value += uint32_t(R0);
    escape.above->value += uint32_t((int64_t(q) * runLen[n - 1] + R0) >> escape.t);
    // In a masked context R0 counts only the unmasked candidates, so a masked last state
    // may outweigh it: the cell below then loses that share instead of gaining it.
    const int32_t down = R0 - lastFreq;
    escape.below->value += uint32_t(down >> escape.t);
    uint32_t add = uint32_t(R0 > 0 ? R0 : 0) >> escape.u;
    escape.neighbours[0]->value += add;
    escape.neighbours[1]->value += add;
    escape.cross->value += add;
}

void StateEstimator::resetStateEstimates() {
    pendingGroup = nullptr;
    // No table has index 5, so the first credit after a reset cannot count as a repeat.
    firstGroup.lastBest = maskedGroup.lastBest = 5;
    firstGroup.bonus = maskedGroup.bonus = 0;
    for (int k = 0; k < 4; ++k) {
        firstGroup.hits[k] = maskedGroup.hits[k] = 0;
    }
    escape = freshEscape();
    remainingTotal = initialTotal = 1;
}

}  // namespace ppmii
