/*
 * Learns which byte followed each sparse or periodic key and marks those bytes as predictions when
 * the key comes up again. stampPredictions looks the keys up and writes the current count beside
 * each byte found, so stamps expire by themselves when the next append raises the count. For each
 * symbol it must run before appendSideTables, which stores the byte under the period bytes and c1
 * saved by that lookup.
 */
#include "ppmstar/side_tables.h"

#include <cstring>

namespace {
constexpr size_t kRingBytes = SideTables::kRingSize;
constexpr size_t kPeriod3Bytes = 256 * 256 * 64;
// The highest period class is 78, so the largest last index is 2 * 78 + 1 = 157, below 160.
constexpr size_t kPeriodPairBytes = 256 * 256 * 160;
constexpr size_t kPairPredBytes = 256 * 256 * 10;
constexpr size_t kHintBytes = 64 * 64 * 4;
constexpr size_t kDistBytes = 256 * 256 * sizeof(DistRecord);
constexpr size_t kTotalBytes = kRingBytes + kPeriod3Bytes + kPeriodPairBytes + kPairPredBytes + kHintBytes + kDistBytes;
}  // namespace

void SideTables::start() {
    if (!storage) {
        storage.reset(new uint8_t[kTotalBytes]);
        uint8_t* p = storage.get();
        dist = reinterpret_cast<DistRecord*>(p);  // first: its records stay 4-byte aligned
        p += kDistBytes;
        ring = p;
        p += kRingBytes;
        period3 = p;
        p += kPeriod3Bytes;
        periodPair = p;
        p += kPeriodPairBytes;
        pairPred = p;
        p += kPairPredBytes;
        hint = p;
    }
    // Tables kept from an earlier start are cleared too; the zeroed ring is what makes recent()
    // give 0 before the stream start.
    std::memset(storage.get(), 0, kTotalBytes);
    ++starts;
    count = 0;
    offset = -1;
    perClass = 1;
    per1 = per2 = per3 = 0;
    lastC1 = 0;
    std::memset(predA, 0, sizeof predA);
    std::memset(predB, 0, sizeof predB);
    std::memset(predC, 0, sizeof predC);
    std::memset(periodRecord, 0, sizeof periodRecord);
}

void SideTables::release() {
    storage.reset();
    ring = period3 = periodPair = pairPred = hint = nullptr;
    dist = nullptr;
}

void SideTables::stampPredictions(uint8_t c1) {
    // Periods above 10,922 ask for 2f or 3f bytes back, beyond the ring: the position is
    // taken modulo the ring like every other ring read, so the byte read is the one
    // (2f mod 32,768) back. Both sides read the same cell.
    const uint32_t f = uint32_t(-offset);
    // With period 4 at count 100 these are positions 96, 92 and 88. Early in a stream the
    // subtraction wraps, and the mask still picks the right cell because the ring size divides
    // 2^32.
    per1 = ring[(count - f) & kRingMask];
    per2 = ring[(count - 2 * f) & kRingMask];
    per3 = ring[(count - 3 * f) & kRingMask];
    lastC1 = c1;

    const uint32_t sc = count;
    const uint8_t r1 = recent(1), r2 = recent(2), r3 = recent(3), r4 = recent(4);
    const uint8_t r5 = recent(5), r6 = recent(6), r8 = recent(8);

    predC[period3[period3Index(per2, per3, c1)]] = sc;
    predC[periodPair[periodPairIndex(c1, per1, 2 * perClass + 1)]] = sc;
    predC[periodPair[periodPairIndex(per1, per2, 2 * perClass)]] = sc;

    // Slots read once here serve both groups: B leaves out slots 7 and 2, A leaves out 5 and 0.
    // Each slot's key must match the one appendSideTables writes under.
    const uint8_t s9 = pairSlot(9, r4, r8), s8 = pairSlot(8, r4, r6), s6 = pairSlot(6, r2, r4);
    const uint8_t s4 = pairSlot(4, r5, r6), s3 = pairSlot(3, r4, r5), s1 = pairSlot(1, r2, r3);
    predB[s9] = sc;
    predB[s8] = sc;
    predB[s6] = sc;
    predB[pairSlot(5, r1, r3)] = sc;
    predB[s4] = sc;
    predB[s3] = sc;
    predB[s1] = sc;
    predB[pairSlot(0, r1, r2)] = sc;

    predA[s9] = sc;
    predA[s8] = sc;
    predA[pairSlot(7, r3, r6)] = sc;
    predA[s6] = sc;
    predA[s4] = sc;
    predA[s3] = sc;
    predA[pairSlot(2, r3, r4)] = sc;
    predA[s1] = sc;
}

void SideTables::updateDistStats(uint8_t a) {
    DistRecord& r = dist[uint32_t(recent(1)) * 256 + recent(2)];
    const int diff = int(a) - int(r.lastByte);
    // Differences of 0..255 give bit lengths 0..8, one per bucket: 100 followed by 93 differs by 7
    // and counts in bucket 3.
    const uint32_t d = bitLength(uint32_t(diff < 0 ? -diff : diff));
    r.lastByte = a;
    ++r.sum;
    if (++r.bucket[d] > 128) {
        uint32_t sum = 0;
        for (uint8_t& b : r.bucket) {
            b = uint8_t(b >> 1);
            sum += b;
        }
        // Added up afresh because each bucket rounds down: 129 becomes 64.
        r.sum = uint16_t(sum);
    }
}

void SideTables::appendSideTables(uint8_t a) {
    // s1..s8: the eight bytes before a, read before a enters the ring.
    const uint8_t s1 = recent(1), s2 = recent(2), s3 = recent(3), s4 = recent(4);
    const uint8_t s5 = recent(5), s6 = recent(6), s8 = recent(8);
    ring[count & kRingMask] = a;
    ++count;

    // A byte recurring at three equal spacings f (an empty record reads as an append at 0)
    // sets the period to f.
    uint32_t* rec = periodRecord[a];
    const uint32_t e = rec[0], d = rec[1], c = rec[2];
    rec[3] = c;
    rec[2] = d;
    rec[1] = e;
    rec[0] = count;
    // A byte seen at counts 10, 20, 30 and now 40 gives f = 10 and class 10; f = 100 would give
    // class 63 + 7 = 70. Without a match the old period stays.
    if (d - c == e - d && count - e == e - d) {
        const uint32_t f = count - e;
        if (f > 3 && f < 32767) {
            offset = -int32_t(f);
            perClass = f < 63 ? f : 63 + bitLength(f);
        }
    }

    // A period found just above already selects the class used here, while per1 to per3 are still
    // the bytes taken for the old period.
    period3[period3Index(per2, per3, lastC1)] = a;
    periodPair[periodPairIndex(lastC1, per1, 2 * perClass + 1)] = a;
    periodPair[periodPairIndex(per1, per2, 2 * perClass)] = a;

    pairCell(9, s4, s8) = a;
    pairCell(8, s4, s6) = a;
    pairCell(7, s3, s6) = a;
    pairCell(6, s2, s4) = a;
    pairCell(5, s1, s3) = a;
    pairCell(4, s5, s6) = a;
    pairCell(3, s4, s5) = a;
    pairCell(2, s3, s4) = a;
    pairCell(1, s2, s3) = a;
    pairCell(0, s1, s2) = a;

    hint[hintIndex(s1 >> 2, s2 >> 2, 0)] = uint8_t(a >> 2);
    hint[hintIndex(s1 >> 3, s2 >> 3, 1)] = uint8_t(a >> 3);
    hint[hintIndex(s1 >> 2, s3 >> 2, 2)] = uint8_t(a >> 2);
    // The second key packs four bits of s3 and two of s4 into 0..63: 167 and 200 give 4 * 10 + 3 =
    // 43.
    hint[hintIndex(s1 >> 3, 4 * (s3 >> 4) + (s4 >> 6), 3)] = uint8_t(a >> 3);
}
