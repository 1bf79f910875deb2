#pragma once
// Cheap predictors over the byte history (sparse and skip contexts, record columns,
// hashed high bits, successor memories, deltas, recurrence statistics). They code nothing:
// they mark symbols with the current stamp and keep scalar guesses for the estimators.
#include <cstdint>

namespace ppmii {

struct GapRecord {
    uint32_t count;
    uint32_t lastStamp;
    uint8_t counter[120];
};

struct RecordEntry {
    uint8_t guess, previous, before, confidence;
};

// What followed each byte pair in the history: the last symbol seen at the sparse
// contexts j = 0..9 (read as entry[j]), and beside it the skip contexts' symbols. Most of
// a step's pairs are adjacent history bytes, read by both, so one row serves both.
struct SparseEntry {
    uint8_t guess[10];
    uint8_t skip[8];
    uint8_t operator[](int j) const { return guess[j]; }
};

// The scalar state of the side predictors, written by their steps and read by the
// estimators.
struct SideState {
    uint32_t stamp;
    uint8_t c1, c2, c3, c4;
    uint32_t clsHash;
    uint8_t top2;
    uint8_t mainPred;
    int32_t confidentPred;
    int noConfident;
    uint8_t order1Alt, order2Pred;
    uint8_t hint0, hint1, hint2, hint3;
    uint32_t pending, pendingCount;
    uint32_t word0, word4, word8;
    uint8_t deltaHits, deltaPred;
    uint32_t deltaIdx;
    uint8_t deltaRing[4];
    uint32_t deltaCount;
    uint8_t dirHist;
    uint16_t hashPar[2], hash2, hash3, hash4, hash5;
    uint16_t pair;
    int32_t dA, LA, kA, dB, LB, kB;
    uint8_t colA1, colA2, colB1, colB2;
    uint32_t recordIndex;
    uint8_t lastSymbol;  // the symbol coded last, fed to the next first half
    uint32_t histPos;    // position of the symbol being coded inside histBase
};

constexpr int kHistSize = 8192;

// Symbol classes: 0 space or NUL, 1 control, 2 punctuation, 3 digit, 4 letter or other.
extern const uint8_t symbolClass[256];

// The large tables, in one block taken from the system.
struct SideTables;

class SidePredictors : public SideState {
public:
    // Raises an error when the system refuses the table block.
    SidePredictors();
    SidePredictors(const SidePredictors&) = delete;
    SidePredictors& operator=(const SidePredictors&) = delete;
    ~SidePredictors();

    // The byte history as a sliding window: the symbol being coded sits at histPos, which runs
    // from kHistSize to 2 * kHistSize - 1, so that the kHistSize bytes before it are always in
    // the array; when histPos reaches the end the last kHistSize bytes move to the front. Bytes
    // before the start of the stream read as zero.
    uint8_t histBase[2 * kHistSize] = {};
    // Symbol marks: a symbol is marked when its entry holds the current stamp.
    uint32_t markA[256] = {}, markB[256] = {}, markC[256] = {}, markD[256] = {}, markE[256] = {}, markF[256] = {};
    uint32_t markHStore[288] = {};  // marks of symbols -16 .. 271, read through markedH
    // Symbols that fall in one of the step's four hint ranges carry the step's stamp.
    uint32_t hintMarks[256] = {};
    // Symbols whose entry equals the model's escCount are marked by the sparse contexts.
    uint8_t sparseMask[256] = {};
    GapRecord gapStats[256] = {};          // per symbol: the gaps between its occurrences
    uint32_t recentStamps[256][4] = {};    // per symbol: the stamps of its last occurrences
    // Sparse contexts j = 0..9 pair the bytes (1, 2), (2, 3), (3, 4), (4, 5), (5, 6), (1, 3),
    // (2, 4), (3, 6), (4, 6) and (4, 8) positions back.
    SparseEntry sparseTable[256][256] = {};

    // The byte k positions before the symbol being coded (k >= 1).
    uint8_t histBack(int k) const { return histBase[histPos - k]; }
    bool marked(const uint32_t* table, int s) const { return table[s] == stamp; }
    bool markedH(int s) const { return markHStore[s + 16] == stamp; }
    bool sparseMarked(int s, uint8_t escCount) const { return sparseMask[s] == escCount; }

    void reset();
    // First half: before a symbol is coded.
    void prepare();
    // Second half, in two pieces around the model's runLength update: after symbol d was
    // coded (escCount already advanced).
    void update(int d, uint8_t escCount);
    void finish(int d);

    // Recurrence test with weights (k, c). Both tests are computed without branches: the
    // estimators call them for every candidate, and their outcomes follow no pattern.
    bool recurrenceTest(int s, int k, int c) const {
        const GapRecord& g = gapStats[s];
        const uint32_t bucket = stamp - g.lastStamp - 2;  // the gap's counter when the gap is 2..120
        const bool inRange = bucket <= 118;
        const int counter = g.counter[inRange ? bucket : 0];
        return inRange & (int64_t(g.count) < int64_t(k) * counter - c);
    }
    // Whether s >> 2 is hint0 or hint2, or s >> 3 is hint1 or hint3.
    bool hintTest(int s) const { return hintMarks[s] == stamp; }

private:
    // Table slots that the first half reads and the second half writes back: both halves see
    // the same contexts, so the second half takes the offsets instead of recomputing them.
    struct StepSlots {
        SparseEntry* sparse[10];  // rows of sparseTable for j = 0..9; rows 0..4 are the adjacent pairs 1..5 back
        uint32_t column[4];       // into columnTable, in the order of the first half's marks
        uint32_t column2;         // into columnTable2
        uint32_t quant[4];        // into quantTable, hint0..hint3
    };
    SideTables* tables = nullptr;
    // Set once a step has written the tables (sparseTable included) since the last reset:
    // until then they are still zero, as the fresh block and sparseTable start.
    bool tablesWritten = false;
    // The two last successors of each symbol: read every step and small, so kept out of the
    // block, whose page-aligned tables crowd the same cache sets.
    alignas(64) uint8_t order1Next[256][2] = {};
    StepSlots slots = {};
};

}  // namespace ppmii
