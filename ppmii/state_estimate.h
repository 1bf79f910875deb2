#pragma once
// Probabilities for the states of contexts with several states: preparation of the first
// context and of each masked context after an escape (inheritance, candidate order, the
// escape estimate that sets the remaining total), the four-estimator state estimate and
// the training after each decision.
#include <cstdint>

#include "ppmii/model_types.h"

// First context: prepares ctx and returns nothing; states are then asked in list order.
void prepareFirstContext(Context* ctx);
uint32_t estimateFirstState(Context* ctx, State* st);

// Masked context: builds model.candidateList (masking each candidate); returns its length.
int buildCandidates(Context* ctx);
void prepareMaskedContext(Context* ctx);
uint32_t estimateMaskedState(Context* ctx, State* st);

// After a confirmation (first = the first context) and after a refusal of frequency f.
void creditState(bool first);
void refuseState(int f);
// After the last candidate of a context was refused.
void trainEscape(bool first, Context* ctx);
void resetStateEstimates();
