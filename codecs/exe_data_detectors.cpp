#include "codecs/exe_data_detectors.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "codecs/exe_code_map.h"
#include "codecs/exe_splitter.h"

namespace {

// |y - x| with the difference taken modulo 2^32, as addresses wrap.
int64_t distance32(int32_t y, int32_t x) { return std::llabs(int64_t(int32_t(uint32_t(y) - uint32_t(x)))); }

bool isZeroOrAllOnes(int32_t v) { return v == 0 || v == -1; }

uint32_t wordPlusOne(const uint8_t* p) { return (readLe16(p) + 1) & 0xFFFF; }

// Fixed-step run scan shared by the table detectors. A failed short run moves back to its
// start before advancing one byte, so each byte is looked at fewer than minRun extra times.
template <class Holds>
void scanFixedStepRuns(const ExeDataView& view, int64_t limit, int64_t step, int64_t minRun, Holds holds) {
    int64_t p = 0, run = 0;
    while (p < limit) {
        if (holds(view.bytes.data() + p)) {
            ++run;
            p += step;
            continue;
        }
        if (run >= minRun) markData(view.codeMap, view.n, p - step * run - step, p);
        else p -= step * run;
        run = 0;
        ++p;
    }
    if (run >= minRun) markData(view.codeMap, view.n, p - step * run - step, p);
}

constexpr std::array<uint8_t, 256> makeTextBytes() {
    std::array<uint8_t, 256> table = {};
    for (int c : {0, 32, int('!'), int('%'), int('&'), int('('), int(')'), int(','), int('.'), int('/'), int('?'), 64, int('\\'), int('_')}) table[c] = 1;
    for (int c = '0'; c <= '9'; ++c) table[c] = 1;
    for (int c = 'A'; c <= 'O'; ++c) table[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
    return table;
}

constexpr std::array<uint8_t, 256> textBytes = makeTextBytes();

}  // namespace

void findAddressTables(const ExeDataView& view) {
    scanFixedStepRuns(view, int64_t(view.n) - 8, 4, 4, [](const uint8_t* p) {
        const int32_t x = readLe32(p), y = readLe32(p + 4);
        return distance32(y, x) < 65536 || isZeroOrAllOnes(x) || isZeroOrAllOnes(y);
    });
}

void findSmoothDwordTables(const ExeDataView& view) {
    scanFixedStepRuns(view, int64_t(view.n) - 12, 4, 8, [](const uint8_t* p) {
        const int32_t x = readLe32(p), y = readLe32(p + 4), z = readLe32(p + 8);
        return std::llabs(distance32(z, y) - distance32(y, x)) < 2048 || isZeroOrAllOnes(x) ||
               isZeroOrAllOnes(y) || isZeroOrAllOnes(z);
    });
}

void findWordTables(const ExeDataView& view) {
    scanFixedStepRuns(view, int64_t(view.n) - 4, 2, 9, [](const uint8_t* p) {
        const int32_t u = int32_t(wordPlusOne(p)), v = int32_t(wordPlusOne(p + 2));
        return std::abs(v - u) < 256 || v < 2 || u < 2;
    });
}

void findSmoothWordTables(const ExeDataView& view) {
    scanFixedStepRuns(view, int64_t(view.n) - 6, 2, 10, [](const uint8_t* p) {
        const int32_t u0 = int32_t(wordPlusOne(p)), u2 = int32_t(wordPlusOne(p + 2)),
                      u4 = int32_t(wordPlusOne(p + 4));
        return std::abs(std::abs(u4 - u2) - std::abs(u2 - u0)) < 64 || u4 < 2 || u2 < 2;
    });

    // Byte runs: small values (0..15, 255), and bytes that count up by about one.
    const uint8_t* b = view.bytes.data();
    int64_t smallRun = 0, countRun = 0;
    int64_t p = 0;
    for (; p < int64_t(view.n) - 1; ++p) {
        const int v = b[p];
        if (v <= 15 || v == 255) {
            ++smallRun;
        } else {
            if (smallRun + 1 >= 10) markData(view.codeMap, view.n, p - smallRun, p + 1);
            smallRun = 0;
        }
        if (std::abs(int(b[p + 1]) - ((v + 1) & 255)) <= 2 && v != 0x90 && v != 0xCC) {
            ++countRun;
        } else {
            if (countRun + 1 >= 10) markData(view.codeMap, view.n, p - countRun - 1, p);
            countRun = 0;
        }
    }
    if (smallRun >= 10) markData(view.codeMap, view.n, p - smallRun, p + 1);
    if (countRun + 1 >= 10) markData(view.codeMap, view.n, p - countRun - 1, p);
}

void findStrings(const ExeDataView& view) {
    const uint8_t* b = view.bytes.data();
    const int32_t* map = view.codeMap.data();
    const int64_t n = view.n;
    // The bytes of the current run, in order; positions with negative codeMap are skipped.
    std::vector<uint8_t> run;

    // A run ended by a non-text byte at p: when the whole run fails the pair test, the scan
    // would resume at the run's second byte and meet p again with each shorter suffix in
    // turn. Testing the suffixes here gives the same marks without rescanning them.
    auto endRun = [&](int64_t p) {
        const int64_t length = int64_t(run.size());
        if (length >= 10) {
            int64_t pairs = 0;
            for (int64_t i = 0; i + 1 < length; ++i) pairs += run[i] == run[i + 1];
            for (int64_t k = 0; length - k >= 10; ++k) {
                if (pairs < (length - k) / 2) {
                    markData(view.codeMap, view.n, p - (length - k) - 1, p);
                    break;
                }
                pairs -= run[k] == run[k + 1];
            }
        }
        run.clear();
    };

    for (int64_t p = 0; p < n; ++p) {
        if (map[p] < 0) continue;
        if (textBytes[b[p]]) run.push_back(b[p]);
        else endRun(p);
    }
    // An open run at the end is tested once, as a whole.
    const int64_t length = int64_t(run.size());
    if (length >= 10) {
        int64_t pairs = 0;
        for (int64_t i = 0; i + 1 < length; ++i) pairs += run[i] == run[i + 1];
        if (pairs < length / 2) markData(view.codeMap, view.n, n - length - 1, n);
    }
}
