/*
 * Keeps the frequencies of a context's state list small and useful. A recent state at frequency 0
 * is not estimated yet: lazyFrequency gives it a value derived from a suffix, while rescale halves
 * a whole list, drops states that reach zero and may leave a one-state context. Both adjust
 * freqTotal with the list and can move states, so earlier State pointers must be fetched again.
 */
#include "ppmii/state_lists.h"

#include <algorithm>
#include <cstring>

namespace ppmii {

uint8_t StateLists::highFlagOf(Context* c) const {
    State* p = statesOf(c);
    for (int i = 0; i <= c->maxIndex; ++i)
        if (p[i].symbol >= 0x40) return kHighSymbols;
    return 0;
}

void StateLists::rescale(Context* ctx) {
    State* list = statesOf(ctx);
    const int oldStates = ctx->maxIndex + 1;
    moveState(list, int(model.foundState - list), 0);
    // At the maximum order halving rounds down, so a frequency of 1 becomes 0 and its state is
    // dropped below; in shorter contexts 1 stays 1.
    const int adder = model.codingOrder != model.maxOrder;
    int total = list[0].freq = uint8_t((list[0].freq + adder) >> 1);
    for (int i = 1; i < oldStates; ++i) {
        list[i].freq = uint8_t((list[i].freq + adder) >> 1);
        total += list[i].freq;
        // A state behind a zero moves forward past smaller ones, but not past the coded state, so
        // the zeros gather at the end, where they can be cut off.
        if (list[i - 1].freq == 0) {
            int to = i;
            while (to > 1 && list[to - 1].freq < list[i].freq) --to;
            moveState(list, i, to);
        }
    }
    ctx->freqTotal = uint16_t(total);
    int zeros = 0;
    while (zeros < oldStates - 1 && list[oldStates - 1 - zeros].freq == 0) ++zeros;
    if (zeros) {
        const int states = oldStates - zeros;
        ctx->maxIndex = uint8_t(states - 1);
        if (states == 1) {
            // The copy is needed because the inline state overlays the list fields, so stats has
            // to be freed before it is written. With f = 10 and four old states the frequency
            // becomes 23 / 4 = 5.
            State st = list[0];
            const int f = st.freq, m = oldStates;
            st.freq = uint8_t(std::min((2 * f + m - 1) / m, 44));
            memory.freeUnits(ctx->stats, unitsFor(oldStates));
            *oneState(ctx) = st;
            ctx->flags = highFlagFor(st.symbol);
            model.foundState = oneState(ctx);
            return;
        }
        ctx->stats = memory.shrinkUnits(ctx->stats, unitsFor(oldStates), unitsFor(states));
        list = statesOf(ctx);
    }
    ctx->flags = highFlagOf(ctx);
    int add;
    if (model.codingOrder == model.maxOrder) {
        add = 4;
    } else {
        const int a = list[0].freq;
        const int t = ctx->freqTotal;
        add = t < 2 * a ? 40 : t < 8 * a ? 32 : t < 16 * a ? 24 : 12;
    }
    list[0].freq = uint8_t(list[0].freq + add);
    ctx->freqTotal = uint16_t(ctx->freqTotal + add);
    ctx->flags = uint8_t((ctx->flags & kSymbolFlags) | kRescaled);
    model.foundState = list;
}

void StateLists::lazyFrequency(Context* ctx) {
    State* list = statesOf(ctx);
    const int ri = recentIndex(ctx);
    State* st = &list[ri];
    const int b = st->symbol;
    Context* s = suffixOf(ctx);
    if (!s) {
        st->freq = 1;
        ctx->freqTotal = uint16_t(ctx->freqTotal + 1);
        return;
    }
    // Passes over suffixes in which b itself still waits at frequency 0.
    for (uint32_t next; (next = s->suffix) != 0; s = contextAt(next)) {
        const State* last = oneState(s);
        if (s->maxIndex) {
            // The search below starts at the list's head, which lies apart from its end in a long list.
            __builtin_prefetch(statesOf(s));
            last = statesOf(s) + s->maxIndex;
        }
        if (last->freq != 0 || last->symbol != b) break;
    }
    // The suffix's total is read below, so its own pending state is settled first.
    if (s->maxIndex && recentState(s)->freq == 0) lazyFrequency(s);
    State* q = findState(s, b);
    // 32 bits hold every term: g < 2^18, h <= 255 * (1024 + 4096 + 65535) < 2^25.
    int c = q ? q->freq : 0;
    const int n = ctx->maxIndex + 1, e = 2 * n;
    const int sTotal = s->maxIndex ? s->freqTotal : c;
    const int F = std::clamp(s->maxIndex + 3 - 2 * e, 0, 8 * e);
    int g = sTotal - c + 2 * s->maxIndex + 2 + ctx->freqTotal;
    if (g < 1) g = 1;
    static constexpr int kSmall[9] = {0, 1, 1, 1, 1, 2, 4, 6, 6};
    if (c <= 8) c = kSmall[c];
    const int h = c * (2 * e + F + ctx->freqTotal);
    int l;
    // With n = 2, freqTotal 10 and a suffix of maxIndex 9, total 60 and b at 7, c becomes 6, g is
    // 83, h is 132 and l is 4. The result stays within 2 to 43, so the state no longer counts as
    // pending.
    if (h < 5 * g) {
        l = 2 + (h > 4 * g) + (h > 3 * g) + (h > 2 * g) + (h > g) + (3 * h > g);
    } else {
        const int o = n == 2 ? 0 : (h > 12 * g) + (h > 7 * g);
        l = 8 + (h > 9 * g) + o;
        if (ctx->freqTotal < 3 * e)
            l += std::min(32, std::max(0, 2 * h / (3 * g) - 4));
        else if (ctx->freqTotal < 16 * e)
            l += std::min(15, std::max(0, h / (2 * g) - 4));
    }
    st->freq = uint8_t(l);
    ctx->freqTotal = uint16_t(ctx->freqTotal + st->freq);
    int pos = ri;
    while (pos > 0 && list[pos].freq >= list[pos - 1].freq + 4) {
        std::swap(list[pos], list[pos - 1]);
        --pos;
    }
    setRecentIndex(ctx, pos);
}

}  // namespace ppmii
