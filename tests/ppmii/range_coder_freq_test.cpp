// Frequency intervals as the PPM* engine codes them: totals up to 2^24, the two-outcome
// decision mixed with multi-way intervals, and dry-run steps in the middle of a stream.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/disk_file.h"
#include "ppmii/range_coder.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

struct Interval {
    uint32_t cum, freq, total;
    bool pair;     // decoded with decodeFreqPair (total = f0 + f1, cum 0 or f0)
    bool virtualStep;  // coded with dryRun set on both sides
};

std::vector<Interval> randomIntervals(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Interval> steps;
    for (int i = 0; i < count; ++i) {
        // Totals from tiny to 2^24, the largest every range (>= 2^24) can divide.
        const uint32_t total = 2 + rng() % ((1u << (1 + rng() % 24)) - 1);
        Interval s{};
        s.total = total;
        s.virtualStep = rng() % 5 == 0;
        if (rng() % 3 == 0) {
            s.pair = true;
            const uint32_t f0 = 1 + rng() % (total - 1);
            const bool second = rng() % 2;
            s.cum = second ? f0 : 0;
            s.freq = second ? total - f0 : f0;
        } else {
            s.freq = 1 + rng() % (rng() % 2 ? total : std::max<uint32_t>(1, total / 1000));
            s.cum = rng() % (total - s.freq + 1);
        }
        steps.push_back(s);
    }
    return steps;
}

void encode(RangeCoder& coder, const std::string& path, const std::vector<Interval>& steps, bool withVirtual) {
    DiskFile file;
    file.open(path.c_str(), true, false);
    coder.bind(file);
    for (const Interval& s : steps) {
        if (s.virtualStep && !withVirtual) continue;
        coder.setDryRun(s.virtualStep);
        coder.encodeFreq(s.cum, s.freq, s.total);
        coder.setDryRun(false);
        ASSERT_GE(coder.range, 1u << 24);
    }
    coder.finishEncoding();
    file.close();
}

TEST(RangeCoderFrequencies, LargeTotalsRoundTripAndDryRunStepsWriteNothing) {
    ScratchDir dir;
    const std::vector<Interval> steps = randomIntervals(2024, 200000);
    auto coder = std::make_unique<RangeCoder>();
    const std::string withVirtual = (dir / "v").string(), without = (dir / "n").string();
    encode(*coder, withVirtual, steps, true);
    encode(*coder, without, steps, false);
    EXPECT_EQ(testing_support::readWholeFile(withVirtual), testing_support::readWholeFile(without));

    DiskFile file;
    file.open(withVirtual.c_str(), false, false);
    coder->bind(file);
    coder->startDecoding();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Interval& s = steps[i];
        if (s.virtualStep) continue;  // a virtual step moves no byte on either side
        if (s.pair) {
            const uint32_t f0 = s.cum ? s.cum : s.freq;
            ASSERT_EQ(coder->decodeFreqPair(f0, s.total - f0), s.cum ? 1 : 0) << "step " << i;
        } else {
            const uint32_t t = coder->decodeFreqTarget(s.total);
            ASSERT_GE(t, s.cum) << "step " << i;
            ASSERT_LT(t, s.cum + s.freq) << "step " << i;
            coder->decodeFreqUpdate(s.cum, s.freq);
        }
        ASSERT_GE(coder->range, 1u << 24) << "step " << i;
    }
    coder->finishDecoding();
    EXPECT_EQ(file.tell(), file.size()) << "the decoder reads exactly what the encoder wrote";
    file.close();
}

}  // namespace
