#include "codecs/exe_code_map.h"

#include <algorithm>

void markData(std::span<int32_t> codeMap, int32_t n, int64_t a, int64_t b) {
    const int64_t end = b < n ? b : int64_t(n) - 1;
    for (int64_t i = std::max<int64_t>(a, 0); i < end; ++i) codeMap[size_t(i)] = -1;
}

void mergeDataRegions(std::span<int32_t> map, int32_t n, int32_t mergeGap) {
    // Join: the head a of the current region holds minus its length.
    int64_t a = -1;
    for (int64_t i = 0; i < n; ++i) {
        if (map[i] >= 0) continue;
        if (a < 0) {
            a = i;
        } else if (i - (a - map[a]) < mergeGap) {
            map[a] = int32_t(a + map[i] - i);
            map[i] = 0;
        } else {
            a = i;
        }
    }
    // Rewrite each region [s, e) as the countdown -(e - s) .. -1, closed by 0 at e.
    const int64_t last = int64_t(map.size()) - 1;
    for (int64_t b = 0; b < n;) {
        if (map[b] >= 0) {
            ++b;
            continue;
        }
        const int64_t e = std::min<int64_t>(b - map[b], last);
        const int64_t s = b & ~int64_t(3);
        map[e] = 0;
        for (int64_t x = e - 1; x >= s; --x) map[x] = int32_t(x - e);
        b = e + 1;
    }
}
