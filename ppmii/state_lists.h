#pragma once
// Operations on the state list of one context that several layers of the model share: the
// halving of frequencies, the estimate of a recent state's frequency and the raise towards
// what the suffix suggests.
#include <algorithm>
#include <cstdint>

#include "ppmii/model_core.h"

namespace ppmii {

class StateLists : public ModelCore {
public:
    // kHighSymbols when some state of c's list has a symbol of 0x40 or above, else 0.
    uint8_t highFlagOf(Context* c) const;
    // Halves the frequencies of ctx (the context being coded, foundState in it) when one grew
    // too large.
    void rescale(Context* ctx);
    // Gives ctx's recent state, added with frequency 0, the frequency its suffixes suggest.
    void lazyFrequency(Context* ctx);
    // Raises state's frequency in ctx towards what its suffix suggests (inline: the
    // estimators call it for many states of a context).
    void inheritAdjust(Context* ctx, State* state, int a, int b, int c) {
        Context* s = suffixOf(ctx);
        if (!s) return;
        const int64_t A = a + int64_t(ctx->freqTotal);
        const int64_t C = c + int64_t(s->maxIndex ? s->freqTotal : oneState(s)->freq);
        const int64_t e = state->freq;
        if (e * C >= int64_t(b) * A) return;
        const int64_t t = 2 * int64_t(b) + 3 * e;
        const int64_t den = 2 * C + 3 * A - t;
        if (den <= 0) return;
        int64_t v = (t * (A - e) - 1) / den + 1;
        v = std::min<int64_t>(v, 240);
        ctx->freqTotal = uint16_t(ctx->freqTotal + (v - e));
        state->freq = uint8_t(v);
    }
};

}  // namespace ppmii
