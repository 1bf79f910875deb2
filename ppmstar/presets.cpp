/*
 * Expands short lists of byte ranges into 256-entry class tables and pairs each preset's limits
 * and weights with one of them. The order of the rows is the stream tag, so moving a row makes
 * stored streams decode with other settings. A tag outside the rows ends in an error.
 */
#include "ppmstar/presets.h"

#include "base/error.h"

namespace {

// Builds a class table from (first, last, class) ranges; bytes outside every range are 0.
struct ClassRange {
    // Both ends are included; a range may end at 255 because makeClasses loops with an int, which
    // does not wrap there.
    int first, last;
    uint8_t cls;
};

template <size_t N>
constexpr ClassTable makeClasses(const ClassRange (&ranges)[N]) {
    ClassTable t{};
    for (const ClassRange& r : ranges)
        for (int b = r.first; b <= r.last; ++b) t[size_t(b)] = r.cls;
    return t;
}

constexpr ClassRange kZeroRanges[] = {{0, 0, 1}};
// Upper and lower case of a letter share a class: 65 and 97 (A, a) are both 1.
constexpr ClassRange kNucleotideRanges[] = {{65, 65, 1}, {97, 97, 1}, {67, 67, 2}, {99, 99, 2},
                                            {71, 71, 3}, {103, 103, 3}, {84, 84, 4}, {116, 116, 4}};
constexpr ClassRange kCodeRanges[] = {{0, 0, 1}, {143, 143, 3}, {232, 233, 2}};
// 65 (the letter A) falls in the punctuation range 58..65, so it is class 2, not 4.
constexpr ClassRange kTextRanges[] = {{1, 31, 1},   {33, 47, 2},   {48, 57, 3},    {58, 65, 2},
                                      {66, 90, 4},  {91, 96, 2},   {97, 122, 4},   {123, 126, 2},
                                      {127, 127, 1}, {128, 255, 4}};

}  // namespace

const ClassTable kZeroByteClasses = makeClasses(kZeroRanges);
const ClassTable kNucleotideClasses = makeClasses(kNucleotideRanges);
const ClassTable kCodeClasses = makeClasses(kCodeRanges);
const ClassTable kTextClasses = makeClasses(kTextRanges);

// The root limits derive from these: 16384 and 511 give 4096 and 383.
const Preset kPresets[kPresetCount] = {
    {16384, 96, 4.0f, 2.0f, 6, kZeroByteClasses.data()},
    {16384, 511, 0.125f, 10.0f, 10, kNucleotideClasses.data()},
    {16384, 127, 4.0f, 4.0f, 6, kCodeClasses.data()},
    {16384, 256, 1.5f, 8.0f, 7, kZeroByteClasses.data()},
    {8192, 511, 1.5f, 2.0f, 7, kTextClasses.data()},
    {16384, 512, 0.0f, 4.0f, 9, kZeroByteClasses.data()},
};

const Preset& presetForTag(uint32_t tag) {
    const Preset* p = findPreset(tag);
    if (!p) raiseError("compressed data is damaged");
    return *p;
}
