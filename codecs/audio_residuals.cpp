/*
 * Chooses and reverses the simple prediction applied to a channel before the adaptive filters. Bit
 * 2 of a kind selects the partner channel instead of the fixed prediction, and the low two bits
 * say how often the result is differenced; kind 6 is the partner with two differences.
 * undoResidual must mirror these steps exactly, wrapping included, or the samples do not come
 * back.
 */
#include "codecs/audio_residuals.h"

#include <cstdlib>
#include <vector>

namespace {

// Wrapping arithmetic, so that values rebuilt from damaged streams stay defined.
int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Returns the negated prediction, with samples before the frame taken as 0. After 80 and 100 it
// gives 20 - 50 = -30, so a sample of 35 leaves the residual 5.
int32_t predictedBase(const int32_t* x, int i) {
    int32_t x1 = i >= 1 ? x[i - 1] : 0;
    int32_t x2 = i >= 2 ? x[i - 2] : 0;
    return sub(x2 >> 2, x1 >> 1);
}

// Base residual of a kind: kinds 0..3 from the fixed prediction, 4..7 from the partner.
void baseResidual(bool fromPartner, const int32_t* x, const int32_t* partner, int n, int32_t* out) {
    for (int i = 0; i < n; ++i)
        out[i] = fromPartner ? sub(x[i], partner[i]) : add(x[i], predictedBase(x, i));
}

// 5, 8, 6 becomes 5, 3, -2, and sumInPlace turns it back. The old value is saved first because r
// is overwritten.
void differenceInPlace(int32_t* r, int n) {
    int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        int32_t current = r[i];
        r[i] = sub(current, previous);
        previous = current;
    }
}

void sumInPlace(int32_t* r, int n) {
    int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        r[i] = add(r[i], previous);
        previous = r[i];
    }
}

// Widening first keeps the magnitude of the lowest 32-bit value representable.
int64_t magnitudeSum(const int32_t* r, int n) {
    int64_t s = 0;
    for (int i = 0; i < n; ++i) s += std::llabs(int64_t(r[i]));
    return s;
}

void residualOfKind(int kind, const int32_t* x, const int32_t* partner, int n, int32_t* out) {
    baseResidual(kind >= 4, x, partner, n, out);
    for (int d = 0; d < (kind & 3); ++d) differenceInPlace(out, n);
}

}  // namespace

// Tries each base with zero to three differences, differencing work once more each time, and keeps
// the smallest sum. Ties keep the lower kind, so an all-zero frame yields kind 0.
int chooseResidual(const int32_t* x, const int32_t* partner, int n, int32_t* out) {
    std::vector<int32_t> work(size_t(n > 0 ? n : 0));
    int best = 0;
    int64_t bestSum = -1;
    for (int base = 0; base < audioResidualKinds; base += 4) {
        baseResidual(base == 4, x, partner, n, work.data());
        for (int d = 0; d < 4; ++d) {
            if (d > 0) differenceInPlace(work.data(), n);
            int64_t s = magnitudeSum(work.data(), n);
            if (bestSum < 0 || s < bestSum) {
                bestSum = s;
                best = base + d;
            }
        }
    }
    // work now holds the last kind tried, so the winner is computed afresh.
    residualOfKind(best, x, partner, n, out);
    return best;
}

// Sums first, then restores the base. Samples are rebuilt in ascending order because the fixed
// prediction reads the two before each one.
void undoResidual(int kind, const int32_t* residual, const int32_t* partner, int n, int32_t* x) {
    for (int i = 0; i < n; ++i) x[i] = residual[i];
    for (int d = 0; d < (kind & 3); ++d) sumInPlace(x, n);
    if (kind >= 4) {
        for (int i = 0; i < n; ++i) x[i] = add(x[i], partner[i]);
    } else {
        // x[i] = r0[i] - (x[i-2] >> 2) + (x[i-1] >> 1), using the rebuilt samples.
        for (int i = 0; i < n; ++i) x[i] = sub(x[i], predictedBase(x, i));
    }
}
