#pragma once
// TextHeader: the record in stream 2 of the text transform that says how long the text was
// after each stage and how many n-gram codes it uses.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/text_eolns.h"

struct TextHeader {
    EolnMode eolnMode = EolnMode::Off;
    uint32_t textLength = 0;
    uint32_t eolnLength = 0;  // stored only when the line-end stage is on
    uint32_t capsLength = 0;
    uint8_t ngramCounts = 0;  // bigram codes in bits 4..7, trigram codes in bits 0..3
    uint32_t packedLength = 0;

    int trigramCount() const { return ngramCounts & 15; }
    int bigramCount() const { return ngramCounts >> 4; }
};

// 18 bytes with the line-end stage, 14 without.
std::vector<uint8_t> writeTextHeader(const TextHeader& header);
// Raises an error when the bytes are too short or hold an unknown line-end mode.
TextHeader readTextHeader(std::span<const uint8_t> bytes);
