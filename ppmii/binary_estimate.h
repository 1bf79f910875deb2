#pragma once
// Probability that the single state of a binary context is the symbol: four cell
// estimators averaged (or one high-frequency estimator), trained after a confirmation.
#include <cstdint>

#include "ppmii/model_types.h"

struct BinaryEstimate {
    uint32_t p;
    uint32_t shift;  // precision: the total is 2^shift
};

BinaryEstimate estimateBinary(Context* ctx);
// Credits the estimators after the state was confirmed (nothing is done after a refusal):
// the main cells at once, their neighbourhoods when the next estimate settles them.
void creditBinary();
// Forgets an unsettled read of the previous model (its cells are reset anyway).
void dropPendingBinary();
