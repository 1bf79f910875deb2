#include "codecs/code_pages.h"

#include "base/error.h"

namespace {

// A run of `count` capitals starting at `upper` whose small letters start at `lower`.
struct CapitalRun {
    uint8_t upper;
    uint8_t lower;
    uint8_t count;
};

struct CodePageLayout {
    CapitalRun runs[4];  // unused runs have count 0
};

constexpr CapitalRun latin = {'A', 'a', 26};

constexpr CodePageLayout layouts[3] = {
    // CP1251: А..Я at C0..DF, а..я at E0..FF; Ё A8, ё B8.
    {{latin, {0xC0, 0xE0, 32}, {0xA8, 0xB8, 1}, {0, 0, 0}}},
    // CP866: А..П at 80..8F with а..п at A0..AF, Р..Я at 90..9F with р..я at E0..EF; Ё F0, ё F1.
    {{latin, {0x80, 0xA0, 16}, {0x90, 0xE0, 16}, {0xF0, 0xF1, 1}}},
    // KOI8-R: capitals at E0..FF over small letters at C0..DF; Ё B3, ё A3.
    {{latin, {0xE0, 0xC0, 32}, {0xB3, 0xA3, 1}, {0, 0, 0}}},
};

void addRun(CodePageTables& t, const CapitalRun& run) {
    for (int i = 0; i < run.count; ++i) {
        uint8_t upper = uint8_t(run.upper + i);
        uint8_t lower = uint8_t(run.lower + i);
        t.isUpper[upper] = 1;
        t.toLower[upper] = lower;
        t.toUpper[lower] = upper;
    }
}

CodePageTables buildTables(unsigned codePage) {
    CodePageTables t{};
    for (int c = 0; c < 256; ++c) {
        t.toLower[c] = uint8_t(c);
        t.toUpper[c] = uint8_t(c);
        t.isUpper[c] = 0;
    }
    for (const CapitalRun& run : layouts[codePage].runs) addRun(t, run);
    return t;
}

const CodePageTables tables[3] = {buildTables(0), buildTables(1), buildTables(2)};

}  // namespace

const CodePageTables& codePageTables(unsigned codePage) {
    if (codePage > 2) raiseError("unknown codepage for text compression");
    return tables[codePage];
}
