#pragma once
// Case folding of names: ASCII capitals and the Windows-1251 Cyrillic capitals (0xA8 and
// 0xC0..0xDF) become small letters; every other byte stays as it is.
#include <array>
#include <cstdint>

inline constexpr std::array<uint8_t, 256> lowerCaseTable = [] {
    std::array<uint8_t, 256> table{};
    for (int x = 0; x < 256; ++x) table[x] = static_cast<uint8_t>(x);
    for (int x = 'A'; x <= 'Z'; ++x) table[x] = static_cast<uint8_t>(x + 0x20);
    table[0xA8] = 0xB8;
    for (int x = 0xC0; x <= 0xDF; ++x) table[x] = static_cast<uint8_t>(x + 0x20);
    return table;
}();

inline uint8_t foldCase(char c) { return lowerCaseTable[static_cast<uint8_t>(c)]; }
