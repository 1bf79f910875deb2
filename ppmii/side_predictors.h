#pragma once
// Cheap predictors over the byte history (sparse and skip contexts, record columns,
// hashed high bits, successor memories, deltas, recurrence statistics). They code nothing:
// they mark symbols with the current stamp and keep scalar guesses for the estimators.
#include <cstdint>

namespace ppmii {

// How far apart the occurrences of one symbol lie, in steps (written by `update`).
struct GapRecord {
    uint32_t count;        // occurrences counted (halved with the counters)
    uint32_t lastStamp;    // stamp of the last occurrence
    uint8_t counter[120];  // occurrences at gap 2..121 (the last bucket takes the longer ones)
};

// The record-column memory: what followed one column context last (written by `update`).
struct RecordEntry {
    uint8_t guess;       // the symbol seen last
    uint8_t previous;    // the one before it
    uint8_t before;      // and the one before that
    uint8_t confidence;  // hits of guess in a row, at most 25; a miss restarts it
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
// The scalar state of the side predictors. `prepare` (before a symbol) and `update` and
// `finish` (after it) write it; the estimators read the guesses and the stamp.
struct SideState {
    uint32_t stamp;          // step counter from 1; marks equal to it belong to this step
    uint8_t c1, c2, c3, c4;  // the last four symbols, newest first (kept in this order)
    uint32_t clsHash;        // symbol classes of the last three symbols, base 5 (0..124)
    uint8_t top2;            // the top two bits of the last four symbols
    uint8_t mainPred;        // the main guess of the next symbol (record column, progression)
    int32_t confidentPred;   // the record column's guess when it is confident, else -1
    int noConfident;         // 1 when there is no confident guess this step
    uint8_t order1Alt;       // the second-last symbol that followed c1
    uint8_t order2Pred;      // the last symbol that followed (c2, c1)
    uint8_t hint0, hint1, hint2, hint3;  // quantised guesses: symbol >> 2 (0, 2) or >> 3 (1, 3)
    uint32_t pending;        // bytes of a predicted 32-bit word still to come, lowest first
    uint32_t pendingCount;   // how many of them (0..4)
    uint32_t word0, word4, word8;  // the 32-bit words ending 0, 4 and 8 bytes back
    uint8_t deltaHits;       // recent hits of deltaPred, a shift register (bit 2: the last)
    uint8_t deltaPred;       // the symbol the delta table predicts
    uint32_t deltaIdx;       // delta table slot: the last two differences
    uint8_t deltaRing[4];    // the last four non-zero differences
    uint32_t deltaCount;     // non-zero differences seen (the ring's write position)
    uint8_t dirHist;         // up/down history of the last eight steps, one bit each
    uint16_t hashPar[2];     // high-nibble hashes of the even and odd positions
    uint16_t hash2, hash3, hash4, hash5;  // hashes of the history's top 3, 4, 5 and 6 bits
    uint16_t pair;           // (c1, symbol) of the last step, for the order-2 memory
    // Two record lengths: d is minus the distance, L the length, k the record code.
    int32_t dA, LA, kA, dB, LB, kB;
    uint8_t colA1, colA2, colB1, colB2;  // bytes one and two records up, for lengths A and B
    uint32_t recordIndex;    // the record-column slot of this step
    uint8_t lastSymbol;      // the symbol coded last, fed to the next first half
    uint32_t histPos;        // position of the symbol being coded inside histBase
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
