#pragma once
// Scans and moves over small byte arrays, used to order the candidates of a masked context
// (their frequencies and list positions are kept as bytes). 16 bytes at a time where the
// processor has the vector unit every x86-64 has.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Moves a[to .. from - 1] one place up (to a[to + 1 .. from]). The array must hold 16
// spare bytes after `from`, whose contents may be overwritten.
inline void shiftUp(uint8_t* a, int to, int from) {
#if defined(__SSE2__)
    // Every block is read before anything is stored over it: the lowest block first, the
    // rest from the top down.
    const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + to));
    for (int k = from; k - to > 16; k -= 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k - 15),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k - 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + to + 1), lowest);
#else
    std::memmove(a + to + 1, a + to, size_t(from - to));
#endif
}

// The largest j in [lo, hi) with a[j] >= f, or lo - 1 when there is none.
inline int lastAtLeast(const uint8_t* a, int lo, int hi, uint8_t f) {
    int j = hi;
#if defined(__SSE2__)
    const __m128i threshold = _mm_set1_epi8(char(f));
    while (j - lo >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j - 16));
        // a >= f exactly where max(a, f) = a.
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v));
        if (hits) return j - 16 + (31 - __builtin_clz(unsigned(hits)));
        j -= 16;
    }
#endif
    while (j > lo && a[j - 1] < f) --j;
    return j - 1;
}
