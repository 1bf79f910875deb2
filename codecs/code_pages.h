#pragma once
// Letter-case tables of the three code pages the text transform knows. Each set covers the
// 26 Latin capitals and the 33 Russian capitals (А..Я and Ё) of its code page.
#include <array>
#include <cstdint>

struct CodePageTables {
    std::array<uint8_t, 256> toLower;
    std::array<uint8_t, 256> toUpper;
    std::array<uint8_t, 256> isUpper;
};

// Code page numbers as stored in codecParams bits 14..15.
enum class CodePage : unsigned { Cp1251 = 0, Cp866 = 1, Koi8r = 2 };

// The tables of code page 0, 1 or 2; raises "unknown codepage for text compression" for
// any other number.
const CodePageTables& codePageTables(unsigned codePage);
