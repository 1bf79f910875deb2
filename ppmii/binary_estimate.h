#pragma once
// Probability that the single state of a binary context is the symbol: four cell
// estimators averaged (or one high-frequency estimator), trained after a confirmation.
#include <cstdint>

#include "ppmii/suffix_update.h"

namespace ppmii {

struct BinaryEstimate {
    uint32_t p;
    uint32_t shift;  // precision: the total is 2^shift
};

// Cells touched by one binary estimator for the decision in progress.
struct CellTouch {
    Cell* main;
    Cell* nearCells[2];
    Cell* farCells[2];
    Cell* indexCells[15];  // the same column in the entries one index bit away
    int farCount;          // 2 while the far cells are trained, else 0
    bool young;            // the neighbourhood is trained (its decay is pending)
    int s1, s2;            // extra shifts of the near and the far training
    uint32_t p;            // the main cell's share, 2^-16 units before the average
};

class BinaryEstimator : public SuffixUpdate {
public:
    BinaryEstimate estimateBinary(Context* ctx);
    // Credits the estimators after the state was confirmed (nothing is done after a
    // refusal): the main cells at once, their neighbourhoods when the next estimate settles
    // them.
    void creditBinary();
    // Forgets an unsettled read of the previous model (its cells are reset anyway).
    void dropPendingBinary() { pending = false; }

private:
    template <class Shape, int Bits>
    [[gnu::always_inline]] inline Cell* locateIndexCells(Cell* cells, CellTouch& tc, uint32_t index, int column);
    template <class Shape>
    [[gnu::always_inline]] inline uint32_t readWithNeighbours(CellTouch& tc, Cell* m);
    template <int Bits>
    [[gnu::always_inline]] inline void settleNeighbours(const CellTouch& tc, uint32_t neighbourAdd);
    [[gnu::always_inline]] inline void settlePending();
    [[gnu::always_inline]] inline void creditLow(const CellTouch& tc, uint32_t& neighbourAdd) const;
    // The state for s in c, estimating its frequency first when c's recent state is new.
    [[gnu::always_inline]] inline State* lazyStateFor(Context* c, int s);

    CellTouch touches[4] = {};
    CellTouch highTouch = {};
    bool usedHigh = false;     // the last estimate used the high-frequency table
    uint32_t binarySum = 1;    // sum of the four shares of the last low estimate
    // A read whose neighbourhood has not been settled yet, and the credit each table's
    // neighbourhood receives (0 unless the decision was confirmed). The settling waits for
    // the next estimate: by then the neighbours' fetches have arrived.
    bool pending = false;
    uint32_t neighbourAdds[4] = {};
};

}  // namespace ppmii
