#pragma once
// Splits a Win32 PE image into groups of sections of like kind.
#include <cstdint>
#include <span>

// loaded is the head of the file (up to 16 MiB in orvik, the whole file in orvik-exp),
// fileLength the whole length. Fills codecGroups and codecGroupCount; leaves them alone
// when the section table cannot be used.
void segmentPeImage(std::span<const uint8_t> loaded, uint32_t fileLength);
