#pragma once
// Records of the context tree and the process-wide model variables shared by the model,
// its estimators and its side predictors.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "ppmii/model_memory.h"

#pragma pack(push, 1)
// One symbol of a context: 6 bytes, two per unit. successor is 0, a text position (at or
// below textPtr) or a Context (above it).
struct State {
    uint8_t symbol;
    uint8_t freq;
    uint32_t successor;
};
#pragma pack(pop)
static_assert(sizeof(State) == 6);

// One unit. With a single state, freqTotal and stats hold that state inline (at offset 2).
struct Context {
    uint8_t maxIndex;
    uint8_t flags;  // bits 0..2 recentIndex, bit 6 rescaled, bit 7 highSymbols
    uint16_t freqTotal;
    uint32_t stats;
    uint32_t suffix;
};
static_assert(sizeof(Context) == kUnitSize);

constexpr uint8_t kRescaled = 0x40;
constexpr uint8_t kHighSymbols = 0x80;

inline Context* contextAt(uint32_t ref) { return reinterpret_cast<Context*>(poolAt(ref)); }
inline uint32_t refOf(const void* p) { return uint32_t(static_cast<const uint8_t*>(p) - memory.base); }
inline State* oneState(Context* c) { return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2); }
inline State* statesOf(Context* c) { return reinterpret_cast<State*>(poolAt(c->stats)); }
// The state list of either form: the inline state or the list.
inline State* firstState(Context* c) { return c->maxIndex ? statesOf(c) : oneState(c); }
inline int recentIndex(const Context* c) { return c->flags & 7; }
inline State* recentState(Context* c) { return c->maxIndex ? statesOf(c) + recentIndex(c) : oneState(c); }
inline Context* suffixOf(const Context* c) { return c->suffix ? contextAt(c->suffix) : nullptr; }
inline void setRecentIndex(Context* c, int i) { c->flags = uint8_t((c->flags & 0xF8) | i); }
inline int unitsFor(int states) { return (states + 1) >> 1; }

// Text positions lie below the units area and contexts inside it; comparing with unitsStart
// stays right while restoreModel has already reset textPtr.
inline bool isTextPosition(uint32_t successor) { return successor != 0 && successor < memory.unitsStart; }
inline bool isContext(uint32_t successor) { return successor >= memory.unitsStart; }

// Index of symbol s among the n >= 8 states of a list in the pool, or -1: eight states are
// compared at a time, and the pool's mapping reaches far enough past its end for the group
// that holds the last state.
int indexInLongList(const State* list, int n, int s);

// Index of symbol s among the n states of a list in the pool, or -1.
inline int indexInList(const State* list, int n, int s) {
    if (n >= 8) return indexInLongList(list, n, s);
    for (int i = 0; i < n; ++i)
        if (list[i].symbol == s) return i;
    return -1;
}

// moveState for moves of two places or more, out of line.
void moveStateFar(State* list, int from, int to);

// Moves list[from] to position to (to <= from), shifting the states between up by one. Most
// moves are by one place, a swap; short ones take two overlapping loads and stores.
inline void moveState(State* list, int from, int to) {
    if (from - to == 1)
        std::swap(list[from], list[to]);
    else if (from != to)
        moveStateFar(list, from, to);
}

// The state of symbol s in c, or null.
inline State* findState(Context* c, int s) {
    if (c->maxIndex == 0) return oneState(c)->symbol == s ? oneState(c) : nullptr;
    State* list = statesOf(c);
    const int k = indexInList(list, c->maxIndex + 1, s);
    return k < 0 ? nullptr : list + k;
}

constexpr int kMaxPath = 300;

struct ModelVars {
    int maxOrder = 0;
    Context* maxContext = nullptr;
    Context* minContext = nullptr;
    Context* root = nullptr;
    int codingOrder = 0;
    State* foundState = nullptr;
    uint8_t escCount = 1;
    uint8_t charMask[256] = {};
    int maskedCount = 0;
    State* statePath[kMaxPath] = {};
    int pathLength = 0;
    int orderMean = 192;
    State* candidateList[256] = {};
    int candidateCount = 0;
    // Scalars shared with the estimators.
    int firstHit = 0;
    int runLength = 0;
    int runLengthStart = 0;
    uint32_t highHistory = 0;
    int prevMaxIndex = 0;
    int suffixRecent = 0;
    int level = 0;
    int levelGap = 0;
};

extern ModelVars model;

inline bool isMasked(int s) { return model.charMask[s] == model.escCount; }

void lazyFrequency(Context* ctx);
// Walks the tree and checks that no reachable context or list lies outside the units area
// or on a free list, and that every suffix is live and itself in the tree (for tests; the
// walk is not cheap).
bool modelIsSound();
// Halves the frequencies of ctx (the context being coded, foundState in it) when one grew too large.
void rescale(Context* ctx);
// Raises state's frequency in ctx towards what its suffix suggests (inline: the estimators
// call it for many states of a context).
inline void inheritAdjust(Context* ctx, State* state, int a, int b, int c) {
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
