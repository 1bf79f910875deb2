#pragma once
// In-place median-of-three quicksort of a Hat with an explicit stack and straight insertion
// for ranges of at most 7 elements. Not stable; only the comparator's sign matters.
#include <utility>

#include "base/error.h"
#include "base/hat.h"

template <typename T>
void quickSort(Hat<T>& hat, const Comparator<T>& comparator) {
    // The shorter part is always sorted first, so 50 pending ranges cover any 32-bit size.
    constexpr int stackLimit = 100;
    int stack[stackLimit + 2];
    int depth = 0;
    int lo = 0;
    int hi = static_cast<int>(hat.size()) - 1;
    auto element = [&hat](int index) -> T& { return hat.at(index); };
    auto greater = [&](int a, int b) { return comparator.compare(element(a), element(b)) > 0; };

    for (;;) {
        if (hi - lo < 7) {
            for (int j = lo + 1; j <= hi; ++j) {
                T v = element(j);
                int i = j - 1;
                for (; i >= lo && comparator.compare(element(i), v) > 0; --i) element(i + 1) = element(i);
                element(i + 1) = v;
            }
            if (depth == 0) return;
            hi = stack[depth];
            lo = stack[depth - 1];
            depth -= 2;
            continue;
        }
        int k = (lo + hi) >> 1;
        std::swap(element(k), element(lo + 1));
        if (greater(lo, hi)) std::swap(element(lo), element(hi));
        if (greater(lo + 1, hi)) std::swap(element(lo + 1), element(hi));
        if (greater(lo, lo + 1)) std::swap(element(lo), element(lo + 1));
        T pivot = element(lo + 1);
        int i = lo + 1;
        int j = hi;
        for (;;) {
            do ++i; while (comparator.compare(element(i), pivot) < 0);
            do --j; while (comparator.compare(element(j), pivot) > 0);
            if (j < i) break;
            std::swap(element(i), element(j));
        }
        element(lo + 1) = element(j);
        element(j) = pivot;
        depth += 2;
        if (depth > stackLimit) raiseError("quicksort stack too small!");
        if (hi - i + 1 >= j - lo) {
            stack[depth] = hi;
            stack[depth - 1] = i;
            hi = j - 1;
        } else {
            stack[depth] = j - 1;
            stack[depth - 1] = lo;
            lo = i;
        }
    }
}
