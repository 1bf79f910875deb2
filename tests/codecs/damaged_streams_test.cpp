#include <gtest/gtest.h>

#include <random>

#include "base/error.h"
#include "codecs/codec_table.h"

// Groups and parameters as a damaged block may carry them: every decode either rebuilds
// bytes inside the group's segments or ends with an error (the sanitizer build catches
// any access outside the buffers).
TEST(DamagedStreamsTest, DecodersStayInsideTheirBuffersOrFail) {
    std::mt19937 random(2024);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const unsigned codecs[] = {0, 1, 3, 4, 6, 8};
    constexpr int targetSize = 4096;
    for (unsigned id : codecs) {
        const Codec& codec = *codecById(id);
        int failures = 0;
        for (int trial = 0; trial < 300; ++trial) {
            CodecGroup group;
            group.segmentCount = uint8_t(pick(0, 6));
            int32_t total = 0;
            for (int i = 0; i < group.segmentCount; ++i) {
                group.segmentOffset[i] = pick(-3, targetSize + 3);
                group.segmentLength[i] = pick(-2, 1500);
                total += group.segmentLength[i];
            }
            group.streamEnd[0] = pick(0, 3) == 0 ? pick(-5, 8000) : total;
            codecParams = uint32_t(pick(0, 5) == 0 ? 0 : pick(1, 70)) << 16;
            std::vector<uint8_t> streams(size_t(pick(0, 6000)));
            for (auto& b : streams) b = uint8_t(pick(0, 255));
            std::vector<uint8_t> target(targetSize, 0);
            try {
                codec.reset(group);
                codec.decodeBuffer(streams, target, group);
            } catch (const OrvikError&) {
                ++failures;
            }
        }
        // Most of these groups are impossible; some are well formed and decode.
        EXPECT_GT(failures, 0) << "codec " << id;
        EXPECT_LT(failures, 300) << "codec " << id;
    }
}
