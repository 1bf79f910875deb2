#pragma once
// Adaptive probability cells: value / 2^shift on an 8-bit scale, read with decay and
// trained with their neighbourhood while young.
#include <cstdint>

namespace ppmii {

struct Cell {
    uint32_t value;      // the probability times 2^shift, on an 8-bit scale
    uint8_t shift;       // its precision, raised by the countdown while the cell is young
    uint8_t spare;       // the model generation the cell belongs to (see EstimatorTables)
    uint16_t countdown;  // reads left before the next precision step; wraps like a signed counter
};
static_assert(sizeof(Cell) == 8);

// v / 2^k rounded half up (k >= 1); the form shifts first, so it cannot overflow.
inline uint32_t roundShift(uint32_t v, int k) { return ((v >> (k - 1)) + 1) >> 1; }

// A neighbour's training: its rounded decay at the read plus the share of a confirmation
// (0 after a refusal), applied together when the decision is settled.
inline void settleCell(Cell* c, int extra, uint32_t add) {
    c->value = c->value - roundShift(c->value, c->shift + extra) + add;
}
inline void decayTruncating(Cell* c, int extra) { c->value -= c->value >> (c->shift + extra); }

// Reads a main cell: returns the value before the decay.
inline uint32_t readCell(Cell* c) {
    uint32_t r = c->value;
    c->value -= roundShift(r, c->shift);
    return r;
}

// One step of a young cell's schedule: after `countdown` reads it gains a bit of precision.
inline void countdownStep(Cell* c, int factor) {
    c->countdown = uint16_t(c->countdown - 1);
    if (c->countdown != 0) return;
    uint32_t u = c->value >> c->shift;
    int oldShift = c->shift;
    c->value = 2 * c->value + (c->value & 1);
    int k = u > 254 ? oldShift + 6 : (u >= 1 ? oldShift - 2 : oldShift);
    c->countdown = uint16_t(uint32_t(factor) << k);
    c->shift = uint8_t(oldShift + 1);
}

inline void clampCell(Cell* c) {
    uint32_t top = 255u << c->shift;
    if (c->value > top) c->value = top;
}

}  // namespace ppmii
