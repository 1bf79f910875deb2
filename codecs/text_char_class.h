#pragma once
// Byte classes shared by the n-gram selection and the line-end model.
#include <array>
#include <cstdint>

// 0: NUL and space; 1: other control bytes and DEL; 2: punctuation and symbols (including
// 'A', the single-capital escape); 3: digits; 4: letters, the other escapes and every byte
// above 127.
constexpr uint8_t letterClass = 4;

constexpr std::array<uint8_t, 256> charClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c == 0 || c == 32) t[c] = 0;
        else if (c < 32 || c == 127) t[c] = 1;
        else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 65) || (c >= 91 && c <= 96) ||
                 (c >= 123 && c <= 126))
            t[c] = 2;
        else if (c >= 48 && c <= 57) t[c] = 3;
        else t[c] = letterClass;
    }
    return t;
}();
