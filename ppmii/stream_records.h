#pragma once
// The record rules of the stream coding modes, the same in both programs' stream coders:
// mode 2 codes records of 4 bytes, mode 3 of 8 bytes when the first is 1..31 (else 1),
// mode 4 of 6 bytes when the first is below 0x50 (else 16); every other mode but 0 codes
// single bytes. Header only, so that orvik-exp uses it without the PPMII model.
#include <cstdint>

constexpr bool isRecordMode(uint8_t mode) { return mode >= 2 && mode <= 4; }

// Length of the record of a mode 2, 3 or 4 stream whose first byte is first.
constexpr int recordLength(uint8_t mode, uint8_t first) {
    switch (mode) {
    case 2: return 4;
    case 3: return first >= 1 && first <= 31 ? 8 : 1;
    case 4: return first < 0x50 ? 6 : 16;
    default: return 1;
    }
}
