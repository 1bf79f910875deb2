/*
 * Converts names between their typed, stored and displayed forms, one character at a time.
 */
#include "fs/native_names.h"

std::string toStoredName(std::string_view typed) {
    std::string name(typed);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::string toDisplayName(std::string_view stored) {
    static const char digits[] = "0123456789abcdef";
    std::string name;
    name.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // Unsigned, so bytes from 0x80 up do not test as below 0x20 and the shift gives a digit
        // index of 0 to 15.
        unsigned char c = static_cast<unsigned char>(stored[i]);
        // A control byte, or a C1 control in its UTF-8 form, would steer the terminal.
        bool c1 = c == 0xC2 && i + 1 < stored.size() && (static_cast<unsigned char>(stored[i + 1]) & 0xE0) == 0x80;
        if (c < 0x20 || c == 0x7F || c1) {
            int count = c1 ? 2 : 1;
            for (int k = 0; k < count; ++k) {
                // The bytes C2 9B come out as \xc2\x9b.
                unsigned char b = static_cast<unsigned char>(stored[i + k]);
                name += "\\x";
                name += digits[b >> 4];
                name += digits[b & 15];
            }
            // The loop's own increment covers the first byte.
            i += count - 1;
        } else {
            name += c == '\\' ? '/' : static_cast<char>(c);
        }
    }
    return name;
}
