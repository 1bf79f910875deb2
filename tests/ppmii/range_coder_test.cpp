/*
 * Drives one shared RangeCoder through files in scratch directories, mostly by encoding a list of
 * steps and decoding the same list back. The order is bind, choose the encoding or decoding hooks
 * if codeDecision is used, call startDecoding when reading, run the steps, then finish and close.
 * Because the coder outlives each test, state such as the dry-run flag has to be put back. Other
 * tests look at low and range directly, or at how a truncated stream fails.
 */
#include "ppmii/range_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/disk_file.h"
#include "support/test_support.h"

namespace {

// The coder under test; each test binds it afresh.
RangeCoder rangeCoder;

using testing_support::ScratchDir;

// One coded step: a power-of-two decision, [0, high) (yes) or [low, 2^shift) (no), or a
// frequency interval [low, high) of a total.
struct Step {
    bool power;
    // For a decision, low == 0 is what marks a yes, so a no step must have low of at least 1.
    // shiftOrTotal is the shift for a decision and the total for a frequency interval.
    uint32_t low, high, shiftOrTotal;
};

// Shows whether a step list really reached the rare paths; a round trip alone would also pass
// without touching them.
struct EncodeCounts {
    int cuts = 0;
    int carriesThroughFF = 0;
};

// Uses EXPECT rather than ASSERT because a gtest ASSERT can't be used in a function that returns a
// value.
EncodeCounts encodeSteps(const std::string& path, const std::vector<Step>& steps) {
    DiskFile file;
    file.open(path.c_str(), true, false);
    rangeCoder.bind(file);
    rangeCoder.useEncodingHooks();
    EncodeCounts counts;
    for (const Step& s : steps) {
        // The bits of low above the lower 32 are the pending bytes; they are saved here so that a
        // carry can be recognised after the step.
        uint32_t pendingBefore = uint32_t(rangeCoder.low >> 32);
        if (s.power) {
            rangeCoder.symbol = 1;
            // The first argument is the split point: yes covers [0, split) and no covers [split,
            // 2^shift). With symbol at 1, a last argument of 1 codes yes and 0 codes no.
            rangeCoder.codeDecision(s.low == 0 ? s.high : s.low, s.shiftOrTotal, s.low == 0 ? 1 : 0);
        } else {
            rangeCoder.encodeFreq(s.low, s.high - s.low, s.shiftOrTotal);
        }
        if (rangeCoder.range == 0xFF000000u) counts.cuts += 1;
        EXPECT_GE(rangeCoder.range, 1u << 24);
        // A carry left the lowest pending byte 0xFF and changed a higher one.
        if ((pendingBefore & 0xFF) == 0xFF && uint32_t(rangeCoder.low >> 32) == pendingBefore + 1)
            counts.carriesThroughFF += 1;
    }
    rangeCoder.finishEncoding();
    file.close();
    return counts;
}

// Decodes the steps back, checking each decision lands in the interval that was coded.
void decodeSteps(const std::string& path, const std::vector<Step>& steps) {
    DiskFile file;
    file.open(path.c_str(), false, false);
    rangeCoder.bind(file);
    rangeCoder.useDecodingHooks();
    rangeCoder.startDecoding();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.power) {
            // When decoding, the outcome comes from the stream, so the last argument is a constant
            // 0 and the return value is what counts.
            const bool yes = rangeCoder.codeDecision(s.low == 0 ? s.high : s.low, s.shiftOrTotal, 0);
            ASSERT_EQ(yes, s.low == 0) << "step " << i;
        } else {
            // The target is a position within the total, and the coder moves on only with the
            // update below, which takes a start and a width. For [3, 5) of 10 the target must be 3
            // or 4, followed by an update with (3, 2).
            uint32_t target = rangeCoder.decodeFreqTarget(s.shiftOrTotal);
            ASSERT_GE(target, s.low) << "step " << i;
            ASSERT_LT(target, s.high) << "step " << i;
            rangeCoder.decodeFreqUpdate(s.low, s.high - s.low);
        }
        ASSERT_GE(rangeCoder.range, 1u << 24);
    }
    rangeCoder.finishDecoding();
    EXPECT_EQ(file.tell(), file.size()) << "the decoder reads exactly what the encoder wrote";
    file.close();
}

// With no steps coded low is still 0, so what finishEncoding flushes is all zeros.
TEST(RangeCoder, EmptyStreamIsEightZeroBytes) {
    ScratchDir dir;
    encodeSteps((dir / "empty").string(), {});
    EXPECT_EQ(testing_support::readWholeFile(dir / "empty"), std::vector<unsigned char>(8, 0));
}

TEST(RangeCoder, LastIntervalOfADecisionTakesTheRemainder) {
    ScratchDir dir;
    DiskFile file;
    file.open((dir / "x").string().c_str(), true, false);
    rangeCoder.bind(file);
    rangeCoder.useEncodingHooks();
    rangeCoder.symbol = 9;
    uint32_t unit = 0xFFFFFFFFu >> 4;
    EXPECT_FALSE(rangeCoder.codeDecision(15, 4, 1));
    // unit is 268435455, and 16 units fall 15 short of the full range. The no interval [15, 16)
    // therefore gets 268435470, not one plain unit.
    EXPECT_EQ(rangeCoder.range, 0xFFFFFFFFu - 15 * unit);
    EXPECT_NE(rangeCoder.range, unit);
    rangeCoder.finishEncoding();
    file.close();
}

TEST(RangeCoder, DryRunMovesNothing) {
    ScratchDir dir;
    DiskFile file;
    file.open((dir / "x").string().c_str(), true, false);
    rangeCoder.bind(file);
    rangeCoder.useEncodingHooks();
    rangeCoder.setDryRun(true);
    // Outside a dry run, this step and the decision below would both change low and range, so the
    // untouched start values prove that neither took effect.
    rangeCoder.encodeFreq(3, 1, 7);
    rangeCoder.symbol = 1;
    rangeCoder.codeDecision(100, 8, 0);
    EXPECT_EQ(rangeCoder.low, 0u);
    EXPECT_EQ(rangeCoder.range, 0xFFFFFFFFu);
    // The coder is shared, so a flag left on would silence the tests that run after this one.
    rangeCoder.setDryRun(false);
}

// Steps skewed to the top of the range drive the pending word to all ones (the cut) and
// make carries run through 0xFF bytes; both sides must stay in step through all of it.
TEST(RangeCoder, RoundTripsThroughCutsAndCarries) {
    struct Case {
        const char* name;
        bool power;
        double topBias;
    };
    const Case cases[] = {{"decisions", true, 0.7}, {"frequencies", false, 0.7}, {"mixed", true, 0.5}};
    ScratchDir dir;
    for (const Case& c : cases) {
        std::mt19937 rng(12345);
        std::vector<Step> steps;
        for (int i = 0; i < 200000; ++i) {
            // A topBias of 0.5 doubles as the marker for the mixed case, where a coin toss picks
            // the kind of step; the other cases use a single kind throughout.
            bool power = c.power && (c.topBias != 0.5 || (rng() & 1));
            bool top = std::uniform_real_distribution<double>(0, 1)(rng) < c.topBias;
            if (power) {
                uint32_t shift = 1 + rng() % 19;
                uint32_t total = 1u << shift;
                uint32_t t = 1 + rng() % (total - 1);
                // Puts the split in the last 64th of the total, leaving a thin no interval at the
                // top: for 1024, t is 1008 to 1023. Totals under 128 give total - 1.
                if (top) t = total - 1 - (rng() % std::max<uint32_t>(1, total / 64));
                if (t == 0) t = 1;
                bool no = top || (rng() & 1);
                steps.push_back(no ? Step{true, t, total, shift} : Step{true, 0, t, shift});
            } else {
                uint32_t total = 2 + rng() % 60000;
                uint32_t freq = 1 + rng() % (top ? 2 : total / 2);
                // A top step ends exactly at the total, for example [998, 1000) of 1000; otherwise
                // cum is limited so that cum + freq never exceeds the total.
                uint32_t cum = top ? total - freq : rng() % (total - freq + 1);
                steps.push_back(Step{false, cum, cum + freq, total});
            }
        }
        std::string path = (dir / c.name).string();
        EncodeCounts counts = encodeSteps(path, steps);
        EXPECT_GT(counts.cuts, 0) << c.name;
        EXPECT_GT(counts.carriesThroughFF, 0) << c.name;
        decodeSteps(path, steps);
    }
}

TEST(RangeCoder, DecodeFreqPairPicksTheCodedOutcome) {
    ScratchDir dir;
    std::string path = (dir / "pair").string();
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> freqs;
    std::vector<int> outcomes;
    {
        DiskFile file;
        file.open(path.c_str(), true, false);
        rangeCoder.bind(file);
        for (int i = 0; i < 20000; ++i) {
            uint32_t f0 = 1 + rng() % 500, f1 = 1 + rng() % 500;
            int o = rng() % 3 == 0;
            freqs.push_back({f0, f1});
            outcomes.push_back(o);
            // Outcome 0 is [0, f0) and outcome 1 is [f0, f0 + f1): with 200 and 50, outcome 1
            // codes start 200, width 50, total 250.
            rangeCoder.encodeFreq(o ? f0 : 0, o ? f1 : f0, f0 + f1);
        }
        rangeCoder.finishEncoding();
        file.close();
    }
    DiskFile file;
    file.open(path.c_str(), false, false);
    rangeCoder.bind(file);
    rangeCoder.startDecoding();
    for (size_t i = 0; i < freqs.size(); ++i)
        ASSERT_EQ(rangeCoder.decodeFreqPair(freqs[i].first, freqs[i].second), outcomes[i]) << i;
    file.close();
}

TEST(RangeCoder, ReadingPastTheEndRaises) {
    ScratchDir dir;
    testing_support::writeWholeFile(dir / "short", std::string("abc"));
    DiskFile file;
    file.open((dir / "short").string().c_str(), false, false);
    rangeCoder.bind(file);
    // Three bytes are too few even for startDecoding, so the error must come before any step is
    // decoded.
    EXPECT_THROW(rangeCoder.startDecoding(), std::exception);
    file.close();
}

}  // namespace
