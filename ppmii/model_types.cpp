/*
 * Moves a state towards the front of its list and finds a symbol's position in one, with
 * overlapping wide copies and grouped byte compares under SSE2, memmove and a plain loop
 * otherwise.
 */
#include "ppmii/model_types.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ppmii {

[[gnu::noinline]] void moveStateFar(State* list, int from, int to) {
    const State tmp = list[from];
    uint8_t* const p = reinterpret_cast<uint8_t*>(list + to);
    const size_t n = size_t(from - to) * sizeof(State);
    // Needs from - to >= 2: a move of one place gives n = 6, and p + n - 8 would fall before p.
    if (n <= 16) {
        // Here n is 12: a holds bytes 0..7, b bytes 4..11. Both loads must precede the stores, as
        // the first store overwrites bytes 6..13.
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        std::memcpy(p + 6, &a, 8);
        std::memcpy(p + n - 2, &b, 8);
#if defined(__SSE2__)
    } else if (n <= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 6), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 10), b);
#endif
    } else {
        std::memmove(p + 6, p, n);
    }
    list[to] = tmp;
}

int indexInLongList(const State* list, int n, int s) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(char(s));
    const __m128i* q = reinterpret_cast<const __m128i*>(list);
    for (int i = 0; i < n; i += 8, q += 3) {
        const uint64_t m0 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q), key)));
        const uint64_t m1 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 1), key)));
        const uint64_t m2 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), key)));
        // Only the symbol bytes count: offsets 0, 6, ..., 42.
        const uint64_t m = (m0 | m1 << 16 | m2 << 32) & 0x041041041041ull;
        if (m) {
            // Bit 42 gives 42 * 43 >> 8 = 7, the group's last state.
            const int k = i + int((unsigned(__builtin_ctzll(m)) * 43) >> 8);  // bit / 6
            // The lowest match wins, so k >= n means no listed state matched: with n = 10 the
            // second group also compares slots 10..15.
            return k < n ? k : -1;
        }
    }
    return -1;
#else
    for (int i = 0; i < n; ++i)
        if (list[i].symbol == s) return i;
    return -1;
#endif
}

}  // namespace ppmii
