// Damaged coder bytes never crash, hang or read outside the engine's structures (run under
// the sanitizers): decoding either raises an error or yields other bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/ppmstar_coding.h"

namespace {

using ppmstar_testing::decodeStream;
using ppmstar_testing::encodeStream;
using ppmstar_testing::StreamSettings;

// Both kinds come from a fixed seed, so every run damages the same streams. Text is built from
// whole words, so it may end a few bytes past 20000; the other kind has exactly 20000 bytes, with
// 0xE8 wherever i is a multiple of 7 and values below 16 elsewhere.
std::vector<unsigned char> sampleData(bool text) {
    std::vector<unsigned char> data;
    std::mt19937 rng(99);
    if (text) {
        const std::string words[] = {"the ", "land ", "and ", "of ", "said ", "unto ", "Moses, ", "\n"};
        while (data.size() < 20000)
            for (char c : words[rng() % 8]) data.push_back(static_cast<unsigned char>(c));
    } else {
        for (int i = 0; i < 20000; ++i) data.push_back(static_cast<unsigned char>(i % 7 ? rng() % 16 : 0xE8));
    }
    return data;
}

struct Damage {
    const char* name;
    bool text;
    // Given to both encodeStream and decodeStream, so the damaged bytes are the sole difference
    // between the two sides.
    StreamSettings settings;
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedStream : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStream, FailsCleanlyOrDecodesOtherBytes) {
    const Damage& c = GetParam();
    const std::vector<unsigned char> data = sampleData(c.text);
    const std::vector<unsigned char> packed = encodeStream(data, c.settings);
    // The intact stream has to decode first; otherwise a wrong result further down would say
    // nothing about the damage.
    ASSERT_EQ(decodeStream(packed, data.size(), c.settings), data);

    std::mt19937 rng(7);
    std::vector<std::vector<unsigned char>> damaged;
    for (int i = 0; i < 12; ++i) {  // one byte changed
        auto d = packed;
        // The XOR value lies in 1..255 and is never 0, so the chosen byte really changes.
        d[rng() % d.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
        damaged.push_back(d);
    }
    // These four become cases 12 to 15, and they are the only ones shorter than packed, which the
    // size test in the loop relies on.
    for (size_t keep : {size_t(0), size_t(3), packed.size() / 2, packed.size() - 1}) {  // cut short
        damaged.emplace_back(packed.begin(), packed.begin() + std::ptrdiff_t(keep));
    }
    std::vector<unsigned char> noise(packed.size());  // no stream at all
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    damaged.push_back(noise);
    damaged.push_back(std::vector<unsigned char>(packed.size(), 0xFF));

    int errors = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        try {
            const auto out = decodeStream(damaged[i], data.size(), c.settings);
            // Damage that keeps the length may decode to any bytes without an error, so only a cut
            // stream is required to differ from the data.
            if (damaged[i].size() < packed.size()) {
                EXPECT_NE(out, data) << "case " << i;
            }
        } catch (const OrvikError&) {
            ++errors;
        }
    }
    EXPECT_GT(errors, 0);  // at least the cut streams run out of bytes
}

INSTANTIATE_TEST_SUITE_P(PpmStar, DamagedStream,
                         ::testing::Values(Damage{"text_p4_sd32", true, {20, 32, 4}},
                                           Damage{"text_p5_sd0", true, {20, 0, 5}},
                                           Damage{"code_p2_sd32", false, {20, 32, 2}},
                                           Damage{"code_p1_sd0", false, {20, 0, 1}}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
