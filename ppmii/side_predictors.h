#pragma once
// Cheap predictors over the byte history (sparse and skip contexts, record columns,
// hashed high bits, successor memories, deltas, recurrence statistics). They code nothing:
// they mark symbols with the current stamp and keep scalar guesses for the estimators.
#include <cstdint>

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

struct SidePredictors {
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

extern SidePredictors side;
// The byte history as a sliding window: the symbol being coded sits at histPos, which runs
// from kHistSize to 2 * kHistSize - 1, so that the kHistSize bytes before it are always in
// the array; when histPos reaches the end the last kHistSize bytes move to the front. Bytes
// before the start of the stream read as zero.
extern uint8_t histBase[2 * kHistSize];
extern uint32_t markA[256], markB[256], markC[256], markD[256], markE[256], markF[256];
extern uint32_t markHStore[288];
// Symbols that fall in one of the step's four hint ranges carry the step's stamp.
extern uint32_t hintMarks[256];
extern uint8_t sparseMask[256];
extern GapRecord gapStats[256];
extern uint32_t recentStamps[256][4];
extern SparseEntry sparseTable[256][256];
extern const uint8_t symbolClass[256];

// The byte k positions before the symbol being coded (k >= 1).
inline uint8_t histBack(int k) { return histBase[side.histPos - k]; }
inline bool marked(const uint32_t* table, int s) { return table[s] == side.stamp; }
inline bool markedH(int s) { return markHStore[s + 16] == side.stamp; }
inline bool sparseMarked(int s, uint8_t escCount) { return sparseMask[s] == escCount; }

void resetSidePredictors();
// First half: before a symbol is coded.
void prepareSidePredictors();
// Second half, in two pieces around the model's runLength update: after symbol d was
// coded (escCount already advanced).
void updateSidePredictors(int d, uint8_t escCount);
void finishSidePredictors(int d);

// Recurrence test with weights (k, c). Both tests are computed without branches: the
// estimators call them for every candidate, and their outcomes follow no pattern.
inline bool recurrenceTest(int s, int k, int c) {
    const GapRecord& g = gapStats[s];
    const uint32_t bucket = side.stamp - g.lastStamp - 2;  // the gap's counter when the gap is 2..120
    const bool inRange = bucket <= 118;
    const int counter = g.counter[inRange ? bucket : 0];
    return inRange & (int64_t(g.count) < int64_t(k) * counter - c);
}
// Whether s >> 2 is hint0 or hint2, or s >> 3 is hint1 or hint3.
inline bool hintTest(int s) { return hintMarks[s] == side.stamp; }
