#include "fs/compare_names.h"

#include "fs/lower_case_table.h"

int compareNames(const char* a, const char* b) {
    // Case-folded order first; names that fold alike are still two names on Linux, put in
    // the order of their bytes so that the order stays total.
    int tieBreak = 0;
    for (std::size_t k = 0;; ++k) {
        uint8_t x = foldCase(a[k]);
        uint8_t y = foldCase(b[k]);
        if (x > y) return 1;
        if (x < y) return -1;
        if (tieBreak == 0 && a[k] != b[k]) tieBreak = static_cast<uint8_t>(a[k]) > static_cast<uint8_t>(b[k]) ? 1 : -1;
        if (x == 0) return tieBreak;
    }
}
