// CRC-32 against published check values, and piecewise feeding against one pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc32.h"

namespace {

TEST(Crc32Test, KnownValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) EXPECT_EQ(crc32Of(c.text.data(), c.text.size()), c.crc) << c.text;
}

TEST(Crc32Test, PiecesGiveTheSameValueAsOnePass) {
    std::vector<uint8_t> data(1000);
    // The shifted term keeps the data from repeating every 256 bytes: at i = 256 the product is 0
    // again modulo 256, but the shift adds 32.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 3));
    uint32_t whole = crc32Of(data.data(), data.size());
    for (size_t cut : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(500), size_t(999)}) {
        // The state passes from one call to the next unfinished; only crc32Finish makes it
        // comparable with a value from crc32Of.
        uint32_t state = crc32Update(crc32Start, data.data(), cut);
        state = crc32Update(state, data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc32Finish(state), whole) << "cut at " << cut;
    }
}

TEST(Crc32Test, CombinedPiecesGiveTheValueOfTheWhole) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 3));
    uint32_t whole = crc32Of(data.data(), data.size());
    // Cuts at 0 and at the full length leave one piece empty, with CRC 0, and the other piece's
    // value must come through unchanged.
    for (size_t cut : {size_t(0), size_t(1), size_t(8), size_t(32768), size_t(65535), data.size()}) {
        uint32_t first = crc32Of(data.data(), cut);
        uint32_t second = crc32Of(data.data() + cut, data.size() - cut);
        // The length passed is that of the second piece: for the cut at 1 it is 69999.
        EXPECT_EQ(crc32Combine(first, second, data.size() - cut), whole) << "cut at " << cut;
    }
}

}  // namespace
