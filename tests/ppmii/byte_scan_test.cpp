#include "ppmii/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

int lastAtLeastByLoop(const uint8_t* a, int lo, int hi, uint8_t f) {
    for (int j = hi - 1; j >= lo; --j)
        if (a[j] >= f) return j;
    return lo - 1;
}

// Every range up to 70 bytes (several vector blocks plus a tail) of arrays with few and
// with many large bytes, and thresholds at the edges of the byte range.
TEST(ByteScanTest, LastAtLeastMatchesAPlainScan) {
    std::mt19937 rng(7);
    for (int density : {2, 50, 250}) {
        std::vector<uint8_t> a(80);
        for (auto& b : a) b = uint8_t(rng() % 256 < unsigned(density) ? 128 + rng() % 128 : rng() % 128);
        for (int lo = 0; lo <= 70; ++lo)
            for (int hi = lo; hi <= 70; ++hi)
                for (int f : {0, 1, 127, 128, 200, 255})
                    ASSERT_EQ(lastAtLeast(a.data(), lo, hi, uint8_t(f)), lastAtLeastByLoop(a.data(), lo, hi, uint8_t(f)))
                        << "density " << density << " range [" << lo << ", " << hi << ") f " << f;
    }
}

// The moved range comes out as memmove leaves it, the bytes below it are untouched, and
// nothing beyond the 16 spare bytes is written.
TEST(ByteScanTest, ShiftUpMovesLikeMemmove) {
    std::mt19937 rng(11);
    const int size = 120, canary = 0xA5;
    for (int to = 0; to < 50; ++to)
        for (int from = to + 1; from <= 90; ++from) {
            std::vector<uint8_t> a(size), expected;
            for (auto& b : a) b = uint8_t(rng());
            for (int i = from + 17; i < size; ++i) a[i] = canary;
            expected = a;
            std::memmove(expected.data() + to + 1, expected.data() + to, size_t(from - to));
            shiftUp(a.data(), to, from);
            for (int i = 0; i <= from; ++i) ASSERT_EQ(a[i], expected[i]) << "to " << to << " from " << from << " at " << i;
            for (int i = from + 17; i < size; ++i) ASSERT_EQ(a[i], canary) << "to " << to << " from " << from;
        }
}

}  // namespace
