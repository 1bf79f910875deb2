#pragma once
// The bit model that codes, for every space of the line-end-stage text, whether it stood
// for a line end: ten tables of counter pairs selected by contexts of the line so far and
// the neighbouring bytes, mixed by summing, coded with the range coder.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/code_pages.h"

class RangeCoder;

// orvik and orvik-exp use different contexts, table sizes and decay.
enum class EolnVariant : uint8_t { Orvik, OrvikExp };

EolnVariant currentEolnVariant();

// `spaced` is the line-end-stage text; flags holds one entry per space of it, 1 where the
// space was a line end. The coder must be bound to its output file.
void codeEolnFlags(std::span<const uint8_t> spaced, std::span<const uint8_t> flags,
                   const CodePageTables& tables, EolnVariant variant, RangeCoder& coder);

// Returns one flag per space of `spaced`; the coder must be bound and started.
std::vector<uint8_t> decodeEolnFlags(std::span<const uint8_t> spaced, const CodePageTables& tables,
                                     EolnVariant variant, RangeCoder& coder);
