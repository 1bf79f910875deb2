#include "fs/compare_names.h"

#include "fs/lower_case_table.h"

int compareNames(const char* a, const char* b) {
    for (std::size_t k = 0;; ++k) {
        uint8_t x = foldCase(a[k]);
        uint8_t y = foldCase(b[k]);
        if (x > y) return 1;
        if (x < y) return -1;
        if (x == 0) return 0;
    }
}
