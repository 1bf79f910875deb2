#pragma once
// The eight residual kinds of the audio codec. Kinds 0..3 are a fixed second-order
// prediction of the channel itself and its first to third differences; kinds 4..7 are the
// difference to the partner channel (the previous channel of the same frame) and its
// first to third differences. Every frame starts from zero history.
#include <cstdint>

constexpr int audioResidualKinds = 8;

// The kind with the smallest sum of magnitudes over x[0..n) (ties to the smaller kind);
// its residuals are written to out.
int chooseResidual(const int32_t* x, const int32_t* partner, int n, int32_t* out);

// Rebuilds x[0..n) from residuals of `kind` and the partner channel.
void undoResidual(int kind, const int32_t* residual, const int32_t* partner, int n, int32_t* x);
