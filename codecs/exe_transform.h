#pragma once
// The x86 transform over memory: an input buffer to 26 streams and back.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/exe_streams.h"
#include "codecs/exe_tables.h"

// Analyses the input, runs the final parse and codes the branches. The input becomes the
// working buffer (hand it over with std::move to spare a copy).
ExeStreams encodeExecutable(const ExeVariant& variant, std::vector<uint8_t> input);

// Rebuilds the n bytes the streams were made from. Damaged streams, including streams
// with bytes left over, end with an error.
std::vector<uint8_t> decodeExecutable(const ExeVariant& variant,
                                      const std::array<std::span<const uint8_t>, exeStreamCount>& streams,
                                      int32_t n);

// The variant of the program that runs.
const ExeVariant& currentExeVariant();
