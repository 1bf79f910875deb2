#include "base/crc32.h"

#include <array>

namespace {

// Eight tables let the loop fold eight bytes per step ("slicing by eight").
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int t = 1; t < 8; ++t) tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}

constexpr auto tables = makeTables();

}  // namespace

uint32_t crc32Update(uint32_t state, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = state;
    while (length >= 8) {
        uint32_t low = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
            tables[4][low >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) c = tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

namespace {

// Product of two polynomials modulo the CRC polynomial, in the reflected bit order.
uint32_t multiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the CRC polynomial, by repeated squaring.
uint32_t shiftForBytes(uint64_t bytes) {
    uint32_t result = 1u << 31;  // x^0
    uint32_t square = 1u << 23;  // x^8: one byte
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1) result = multiplyModP(square, result);
        square = multiplyModP(square, square);
    }
    return result;
}

}  // namespace

uint32_t crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
    return multiplyModP(shiftForBytes(secondLength), first) ^ second;
}
