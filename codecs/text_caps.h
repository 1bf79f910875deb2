#pragma once
// Capitals stage of the text transform: capitals become small letters behind escape bytes
// ('A' before a single capital, 'B' ... runEnd around a run of them), and a space is put
// in front of every punctuation byte.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/code_pages.h"

// The byte that closes a run of capitals: '@' in orvik, 'C' in orvik-exp.
uint8_t capsRunEnd();

bool isCapsPunctuation(uint8_t b);

std::vector<uint8_t> encodeCaps(std::span<const uint8_t> text, const CodePageTables& tables,
                                uint8_t runEnd);

// Rebuilds `textLength` bytes from the capitals-stage text. Raises an error when the input
// runs out or does not fit the target (damaged stream).
std::vector<uint8_t> decodeCaps(std::span<const uint8_t> caps, size_t textLength,
                                const CodePageTables& tables, uint8_t runEnd);
