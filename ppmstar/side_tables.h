#pragma once
// Side tables of the PPM* engine: direct-mapped tables that remember which byte followed
// sparse or periodic contexts, and per-pair statistics of the distance between successive
// bytes. They code nothing: before each symbol they stamp the bytes they predict, and the
// stamps (and a few table values) become bits of the counter indices.
#include <cassert>
#include <cstdint>
#include <memory>

// Distance statistics after one byte pair: how far (in bit length of |a - lastByte|) each
// following byte lay from the one before it.
struct DistRecord {
    uint16_t sum;       // sum of the nine buckets
    uint8_t bucket[9];  // counts per bit length 0..8; all halve when one passes 128
    uint8_t lastByte;   // the byte that followed this pair last
};
static_assert(sizeof(DistRecord) == 12, "DistRecord must stay 12 bytes");

// Number of significant bits of x (0 for 0, 1 for 1, 2 for 2..3, ...).
inline uint32_t bitLength(uint32_t x) { return x ? 32 - uint32_t(__builtin_clz(x)) : 0; }

class SideTables {
public:
    static constexpr uint32_t kRingSize = 32768;
    static constexpr uint32_t kRingMask = kRingSize - 1;
    static constexpr int kPairSlots = 10;

    // Makes the tables (on first use), clears them and restarts the position counter and
    // the period state (period 1, class 1).
    void start();
    // Frees the tables.
    void release();
    bool allocated() const { return storage != nullptr; }

    // Number of starts of this object: tells one stream's positions from another's.
    uint32_t generation() const { return starts; }
    // Number of bytes appended since start (equals the window's head).
    uint32_t sideCount() const { return count; }
    // The byte appended k bytes ago, k >= 1 (r1 = recent(1)); 0 before the stream start.
    uint8_t recent(uint32_t k) const { return ring[(count - k) & kRingMask]; }

    // Step 3 of the symbol preparation: takes p1..p3 for the current period and stamps
    // predA/predB/predC with sideCount for every byte the three groups predict. c1 is the
    // newest coded symbol, as just shifted into the coding history.
    void stampPredictions(uint8_t c1);

    // The stamp arrays themselves (256 entries each): s is predicted when its entry equals
    // sideCount.
    const uint32_t* predATable() const { return predA; }
    const uint32_t* predBTable() const { return predB; }
    const uint32_t* predCTable() const { return predC; }

    // Whether group A, B or C predicted byte s at this position.
    bool predictedA(uint8_t s) const { return predA[s] == count; }
    bool predictedB(uint8_t s) const { return predB[s] == count; }
    bool predictedC(uint8_t s) const { return predC[s] == count; }

    // Slot j's value for the key pair (x, y), x the first key byte.
    uint8_t pairSlot(int j, uint8_t x, uint8_t y) const {
        assert(j >= 0 && j < kPairSlots);
        return pairPred[uint32_t(x) * 2560 + uint32_t(y) * 10 + uint32_t(j)];
    }

    // The hint stored under the k-th key (k = 0..3) of the last bytes: compared with s >> 2
    // for keys 0 and 2, with s >> 3 for keys 1 and 3.
    uint8_t hintValue(int k) const {
        const uint32_t r1 = recent(1), r2 = recent(2), r3 = recent(3);
        switch (k) {
            case 0: return hint[hintIndex(r1 >> 2, r2 >> 2, 0)];
            case 1: return hint[hintIndex(r1 >> 3, r2 >> 3, 1)];
            case 2: return hint[hintIndex(r1 >> 2, r3 >> 2, 2)];
            default: return hint[hintIndex(r1 >> 3, 4 * (r3 >> 4) + (recent(4) >> 6), 3)];
        }
    }
    // True when one of the four coarse hints of the last bytes matches s.
    bool hintTest(uint8_t s) const {
        return hintValue(0) == (s >> 2) || hintValue(1) == (s >> 3) || hintValue(2) == (s >> 2) ||
               hintValue(3) == (s >> 3);
    }

    // The distance record of the last two appended bytes (r1, r2): the R of the indices.
    const DistRecord& currentDist() const { return dist[uint32_t(recent(1)) * 256 + recent(2)]; }
    const DistRecord& distRecord(uint8_t x, uint8_t y) const { return dist[uint32_t(x) * 256 + y]; }

    // First side update of appendSymbol: distance statistics after (r1, r2) for byte a.
    void updateDistStats(uint8_t a);
    // Second side update of appendSymbol: ring, period detection and the prediction tables.
    void appendSideTables(uint8_t a);

    // Current period state: minus the period, and its class (1..78).
    int32_t periodOffset() const { return offset; }
    uint32_t periodClass() const { return perClass; }
    // Bytes one, two and three periods back, as taken by the last stampPredictions.
    uint8_t p1() const { return per1; }
    uint8_t p2() const { return per2; }
    uint8_t p3() const { return per3; }

private:
    static uint32_t hintIndex(uint32_t x, uint32_t y, uint32_t k) {
        assert(x < 64 && y < 64 && k < 4);
        return x * 256 + y * 4 + k;
    }
    uint32_t period3Index(uint8_t x, uint8_t y, uint8_t c1) const {
        return (uint32_t(x) * 256 + y) * 64 + (c1 >> 2);
    }
    uint32_t periodPairIndex(uint8_t x, uint8_t y, uint32_t k) const {
        assert(k < 160);
        return (uint32_t(x) * 256 + y) * 160 + k;
    }
    uint8_t& pairCell(int j, uint8_t x, uint8_t y) { return pairPred[uint32_t(x) * 2560 + uint32_t(y) * 10 + uint32_t(j)]; }

    uint32_t starts = 0;     // calls of start()
    uint32_t count = 0;      // sideCount
    int32_t offset = -1;     // periodOffset
    uint32_t perClass = 1;   // periodClass
    uint8_t per1 = 0, per2 = 0, per3 = 0;
    uint8_t lastC1 = 0;      // c1 at the last preparation
    uint32_t predA[256] = {}, predB[256] = {}, predC[256] = {};
    uint32_t periodRecord[256][4] = {};  // newest first

    std::unique_ptr<uint8_t[]> storage;  // every large table below, in one allocation
    uint8_t* ring = nullptr;             // 32,768 bytes
    uint8_t* period3 = nullptr;          // 256 x 256 x 64
    uint8_t* periodPair = nullptr;       // 256 x 256 x 160
    uint8_t* pairPred = nullptr;         // 256 x 256 x 10
    uint8_t* hint = nullptr;             // 64 x 64 x 4
    DistRecord* dist = nullptr;          // 256 x 256
};
