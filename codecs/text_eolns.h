#pragma once
// Line-end stage of the text transform: line ends of the text's dominant kind become
// spaces, and one flag per space remembers which spaces were line ends.
#include <cstdint>
#include <span>
#include <vector>

// Stored as TextHeader.eolnMode.
enum class EolnMode : uint8_t { Cr = 0, Lf = 1, CrLf = 2, Off = 3 };

// The dominant line-end kind when line ends act as word separators, Off otherwise (also
// when the coder is switched off or the text is under 1,000 bytes).
EolnMode detectEolnMode(std::span<const uint8_t> text, bool eolnCoderOn);

// In place: every line end of `mode` becomes a space. flags receives one entry per space
// of the result, 1 where it replaced a line end. Returns the new length.
size_t replaceEolns(std::vector<uint8_t>& text, EolnMode mode, std::vector<uint8_t>& flags);

// Inverse of replaceEolns: each space of `spaced` takes the next flag, and a 1 brings back
// the line end. Produces exactly textLength bytes; raises an error when the input or the
// flags run out first (damaged stream).
std::vector<uint8_t> restoreEolns(std::span<const uint8_t> spaced, std::span<const uint8_t> flags,
                                  EolnMode mode, size_t textLength);
