#pragma once
// The records of the context tree and the helpers that work on a state list alone.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ppmii/model_memory.h"

namespace ppmii {

#pragma pack(push, 1)
// One symbol of a context: 6 bytes, two per unit.
struct State {
    uint8_t symbol;      // the byte this state predicts
    uint8_t freq;        // its frequency count (0 in a recent state whose estimate is still due)
    // 0 (nothing yet), a text position (at or below textPtr: the symbol's next byte in the
    // text area, whose context is not built yet) or a Context ref (above it).
    uint32_t successor;
};
#pragma pack(pop)
static_assert(sizeof(State) == 6);

// Bits of Context::flags.
constexpr uint8_t kRecentIndexMask = 0x07;  // list position of the state coded or moved last
constexpr uint8_t kRescaled = 0x40;         // the frequencies were halved since the context was built
constexpr uint8_t kHighSymbols = 0x80;      // some state's symbol is 0x40 or above
constexpr uint8_t kSymbolFlags = kRescaled | kHighSymbols;

// One unit of the pool.
struct Context {
    uint8_t maxIndex;    // number of states - 1 (0: one state, held inline)
    uint8_t flags;       // kRecentIndexMask, kRescaled, kHighSymbols
    // With several states: the sum of their frequencies, and the ref of their list (a block of
    // unitsFor(maxIndex + 1) units). With one state, these six bytes hold the State itself.
    uint16_t freqTotal;
    uint32_t stats;
    uint32_t suffix;     // ref of the context one order shorter; 0 at the root
};
static_assert(sizeof(Context) == kUnitSize);
static_assert(offsetof(Context, freqTotal) == 2 && offsetof(State, successor) == 2);

inline State* oneState(Context* c) { return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2); }
inline int recentIndex(const Context* c) { return c->flags & kRecentIndexMask; }
inline void setRecentIndex(Context* c, int i) { c->flags = uint8_t((c->flags & ~kRecentIndexMask) | i); }
inline int unitsFor(int states) { return (states + 1) >> 1; }
inline uint8_t highFlagFor(int symbol) { return symbol >= 0x40 ? kHighSymbols : 0; }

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

// Longest path of states one symbol's update walks: one per context of the chain (order at
// most 256) and the root.
constexpr int kMaxPath = 300;

// The model's own variables. Written by the coding step and the tree updates; the estimators
// read most of them and write the scalars at the end.
struct ModelVars {
    int maxOrder = 0;              // order of the stream, 2..256
    Context* maxContext = nullptr; // the longest context of the text so far
    Context* minContext = nullptr; // the context being coded (moves down on escapes)
    Context* root = nullptr;       // order 0: all 256 symbols
    int codingOrder = 0;           // order of minContext
    State* foundState = nullptr;   // the state of the symbol just coded
    uint8_t escCount = 1;          // stamp of this symbol's masks (charMask entries equal to it are masked)
    uint8_t charMask[256] = {};    // symbols refused in a longer context of this symbol
    int maskedCount = 0;           // states masked before the context being coded
    State* statePath[kMaxPath] = {};  // the coded symbol's states from minContext down, as the suffix update met them
    int pathLength = 0;
    int orderMean = 192;           // running mean of the coding order, in 1/64
    State* candidateList[256] = {};  // unmasked states of a masked context, in asking order
    int candidateCount = 0;
    // Scalars shared with the estimators.
    int firstHit = 0;         // 1 when the symbol was the first context's likely state
    int runLength = 0;        // run of such hits (negative while the stream is young)
    int runLengthStart = 0;   // runLength at the start of a stream: -min(order, 13)
    uint32_t highHistory = 0; // bit per past symbol: it was 0x40 or above (newest in bit 0)
    int prevMaxIndex = 0;     // maxIndex of the context the previous symbol was found in
    int suffixRecent = 0;     // recent symbol of the binary estimate's first suffix with states
    int levelGap = 0;         // the binary state's frequency minus its estimated level (1..10)
};

}  // namespace ppmii
