#pragma once
// Probabilities for the states of contexts with several states: preparation of the first
// context and of each masked context after an escape (inheritance, candidate order, the
// escape estimate that sets the remaining total), the four-estimator state estimate and
// the training after each decision.
#include <cstdint>

#include "ppmii/binary_estimate.h"

namespace ppmii {

class StateEstimator : public BinaryEstimator {
public:
    // First context: prepares ctx; states are then asked in list order.
    void prepareFirstContext(Context* ctx);
    uint32_t estimateFirstState(Context* ctx, State* st);

    // Masked context: builds model.candidateList (masking each candidate); returns its length.
    int buildCandidates(Context* ctx);
    void prepareMaskedContext(Context* ctx);
    uint32_t estimateMaskedState(Context* ctx, State* st);

    // After a confirmation (first = the first context) and after a refusal of frequency f.
    void creditState(bool first);
    // Inline: called for every refused candidate, from the coding step in another file.
    void refuseState(int f) {
        remainingTotal -= f;
        if (Group* g = pendingGroup) {
            pendingGroup = nullptr;
            const uint8_t gen = tables.cellGeneration;
            for (const StateTouch& tc : g->touches) settleNeighbours(tc, 0, gen);
        }
    }
    // After the last candidate of a context was refused.
    void trainEscape(bool first, Context* ctx);
    void resetStateEstimates();

private:
    // Every state table has entries of 28 cells; a main cell trains its near neighbours
    // while its shift is below 11 and its far ones while below 8; countdown factor 10.
    static constexpr int kPerEntry = 28, kLimit1 = 11, kLimit2 = 8, kFactor = 10;

    // The escape estimate of the context being coded: its main cell and the cells its
    // training reaches (the scratch cell where there is none).
    struct EscapeStep {
        Cell* cell;           // the escape cell read; null: no estimate (a context with 256 states)
        Cell* above;          // the same column one level up
        Cell* below;          // and one level down
        Cell* neighbours[2];  // the columns one index bit away at the same level
        Cell* cross;          // the matching cell of the other escape table
        int t, u;             // shifts of the above/below and of the neighbour shares
    };

    // One main cell read for the decision in progress: its neighbours lie beside it, and how
    // far they are trained follows from the shift it had when it was read.
    struct StateTouch {
        Cell* main;
        uint32_t p;  // the cell's share of the estimate, 2^-19 units before the average
        int shift;   // the cell's shift when it was read
    };

    // The four estimators of the first or of the masked contexts.
    struct Group {
        CellTable* tables;
        StateTouch touches[4];
        // The four estimators' confirmation bonus: set to 32 together and decremented
        // together, so one value stands for all four.
        int32_t bonus;
        int lastBest;  // the estimator that was closest at the last confirmation
        int hits[4];   // confirmations in a row at which each was closest
    };

    // What the state estimates of one context read for every candidate: fixed while the
    // context's candidates are asked, so gathered once when it is prepared.
    struct ContextView {
        const State* recent;  // the context's recent state
        int recentSymbol;     // and its symbol
        int suffixRecent;     // model.suffixRecent
        // The side predictors' guesses and their symbol history (see SideState).
        int mainPred, confidentPred, order2Pred, order1Alt, deltaPred, c1;
        int noConfident;
        int clsHash;
        uint32_t stamp;       // the side predictors' step stamp
        uint8_t escCount;     // the model's mask stamp
        uint32_t base[3];     // the parts of index0..2 that depend on the context alone
    };

    EscapeStep freshEscape() {
        Cell* s = &tables.scratchCell;
        return EscapeStep{nullptr, s, s, {s, s}, s, 0, 0};
    }
    // Reads a main cell for the decision in progress; its neighbourhood is settled later.
    [[gnu::always_inline]] inline uint32_t readState(Cell* m, StateTouch& tc, uint8_t gen);
    // Decays the pending neighbourhood of a read and adds a confirmation's share (0 after a
    // refusal).
    void settleNeighbours(const StateTouch& tc, uint32_t add, uint8_t gen) {
        const int shift = tc.shift;
        if (shift >= kLimit1) return;
        Cell* m = tc.main;
        const int s1 = (shift - 3) >> 2;
        const uint32_t nearAdd = add >> s1;
        settleCell(tables.live(m - 1, gen), s1, nearAdd);
        settleCell(tables.live(m + 1, gen), s1, nearAdd);
        if (shift < kLimit2) {
            const int s2 = (shift - 2) >> 2;
            const uint32_t farAdd = add >> s2;
            settleCell(tables.live(m - 2, gen), s2, farAdd);
            settleCell(tables.live(m + 2, gen), s2, farAdd);
        }
    }
    int levelFor(int32_t f, int32_t bias) const;
    void gatherView(Context* ctx);
    uint32_t combine(Group& g, const uint32_t index[4], int column);
    State* suffixStateFor(Context* S, int s) const { return S ? findState(S, s) : nullptr; }
    int suffixFreqFor(Context* S, int s) const {
        State* q = suffixStateFor(S, s);
        return q ? q->freq : 0;
    }
    // First suffix whose maxIndex differs from n; its recent symbol.
    int recentOfDifferentSuffix(Context* ctx, int n) const;
    bool unmasked(int s) const { return s >= 0 && !isMasked(s); }

    Group firstGroup{tables.firstTables, {}, 0, 5, {}};
    Group maskedGroup{tables.maskedTables, {}, 0, 5, {}};
    uint32_t estimateSum = 1;     // sum of the four shares of the last read
    int32_t remainingTotal = 1;   // frequency total of the states not asked yet
    int32_t initialTotal = 1;     // the remaining total when the context was prepared
    EscapeStep escape = freshEscape();
    ContextView view = {};
    // Sum of the frequencies of the candidate list buildCandidates made last; the masked
    // context it belongs to is prepared right after it.
    int32_t candidateFreqSum = 0;
    // The group whose last read is not settled yet.
    Group* pendingGroup = nullptr;
};

}  // namespace ppmii
