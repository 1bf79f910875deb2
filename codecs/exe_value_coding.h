#pragma once
// Value forms of the x86 split: call targets in six nibble-tagged bytes, and operand-size
// immediates coded against the previous immediate of the same stream.
#include <cstdint>
#include <vector>

#include "codecs/exe_streams.h"

void encodeCallTarget(uint32_t target, std::vector<uint8_t>& out);
uint32_t decodeCallTarget(ExeStreamCursor& in);

// last is the stream's previous immediate; both sides update it to value.
void encodeImmediate(uint32_t value, uint32_t& last, std::vector<uint8_t>& out);
uint32_t decodeImmediate(ExeStreamCursor& in, uint32_t& last);
