/*
 * Pins the preset table, the lookup of presets by tag and the byte class tables to literal
 * expected values. Each parameterised case is compared with the kPresets entry of its number,
 * including the root limits computed from the entry, and must be the same object that presetForTag
 * returns. Tags above 5 have to give a null pointer from findPreset and the damaged-data error
 * from presetForTag. The class tables are compared for all 256 byte values with rules written out
 * here, so a change to a table or preset needs a matching change in these expectations.
 */
#include "ppmstar/presets.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace {

struct PresetCase {
    int number;
    int32_t totalLimit, headLimit;
    float weightOwn, weightSuffix;
    int32_t maxShift;
    const ClassTable* classes;
    int32_t rootTotal, rootHead;
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << "preset " << c.number; }

class PresetTable : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetTable, HoldsItsValuesAndRootLimits) {
    const PresetCase& c = GetParam();
    const Preset& p = kPresets[c.number];
    EXPECT_EQ(p.totalLimit, c.totalLimit);
    EXPECT_EQ(p.headLimit, c.headLimit);
    // Exact comparison works because the weights used, such as 0.125 and 1.5, have exact binary
    // forms.
    EXPECT_EQ(p.weightOwn, c.weightOwn);
    EXPECT_EQ(p.weightSuffix, c.weightSuffix);
    EXPECT_EQ(p.maxShift, c.maxShift);
    // Compares addresses, so a preset pointing to an equal copy of the table would fail.
    EXPECT_EQ(p.classTable, c.classes->data());
    // The root total limit is a quarter of totalLimit, and the root head limit three quarters of
    // headLimit rounded down: 511 gives 383 and 127 gives 95.
    EXPECT_EQ(p.rootTotalLimit(), c.rootTotal);
    EXPECT_EQ(p.rootHeadLimit(), c.rootHead);
    EXPECT_EQ(&presetForTag(uint32_t(c.number)), &p);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetTable,
    ::testing::Values(PresetCase{0, 16384, 96, 4.0f, 2.0f, 6, &kZeroByteClasses, 4096, 72},
                      PresetCase{1, 16384, 511, 0.125f, 10.0f, 10, &kNucleotideClasses, 4096, 383},
                      PresetCase{2, 16384, 127, 4.0f, 4.0f, 6, &kCodeClasses, 4096, 95},
                      PresetCase{3, 16384, 256, 1.5f, 8.0f, 7, &kZeroByteClasses, 4096, 192},
                      PresetCase{4, 8192, 511, 1.5f, 2.0f, 7, &kTextClasses, 2048, 383},
                      PresetCase{5, 16384, 512, 0.0f, 4.0f, 9, &kZeroByteClasses, 4096, 384}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return "preset" + std::to_string(info.param.number); });

TEST(PresetLookup, TagAboveFiveFindsNoPresetAndRaisesDamage) {
    for (uint32_t tag : {6u, 7u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(findPreset(tag), nullptr) << tag;
        try {
            presetForTag(tag);
            ADD_FAILURE() << "tag " << tag << " accepted";
        } catch (const OrvikError& e) {
            EXPECT_STREQ(e.what(), "compressed data is damaged");
        }
    }
}

// Every byte value against the class the table lists for it (unlisted bytes are 0).
int expectedTextClass(int b) {
    // The order of the tests matters: 0 is taken out here, before the range up to 31 would claim
    // it.
    if (b == 0 || b == 32) return 0;
    if (b <= 31 || b == 127) return 1;
    if (b >= 48 && b <= 57) return 3;
    if ((b >= 66 && b <= 90) || (b >= 97 && b <= 122) || b >= 128) return 4;
    return 2;  // 33..47, 58..65 (A included), 91..96, 123..126
}

TEST(ClassTables, EveryByteHasItsListedClass) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(kZeroByteClasses[b], b == 0 ? 1 : 0);
        const int nucleotide = (b == 'A' || b == 'a') ? 1 : (b == 'C' || b == 'c') ? 2 : (b == 'G' || b == 'g') ? 3
                               : (b == 'T' || b == 't')                            ? 4
                                                                                   : 0;
        EXPECT_EQ(kNucleotideClasses[b], nucleotide);
        const int code = b == 0 ? 1 : b == 143 ? 3 : (b == 232 || b == 233) ? 2 : 0;
        EXPECT_EQ(kCodeClasses[b], code);
        EXPECT_EQ(kTextClasses[b], expectedTextClass(b));
    }
    // Restates the boundary between 'A' and 'B' without going through expectedTextClass, so an
    // error in that helper cannot hide it.
    EXPECT_EQ(kTextClasses['A'], 2);
    EXPECT_EQ(kTextClasses['B'], 4);
}

}  // namespace
