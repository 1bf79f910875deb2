#pragma once
// Model pool: one anonymous mapping reserved once per run and reused for every stream,
// sub-allocated in 12-byte units over 38 size classes.
#include <cstdint>

// Bytes of the engine's fixed and adaptive tables beside the pool.
constexpr uint64_t kAuxiliaryMemoryBytes = 30334976;
// The verbose "auxiliary memory" figure in MB: ceil(bytes / 2^20) + 10.
constexpr int auxiliaryMemoryMb() { return int((kAuxiliaryMemoryBytes + (1u << 20) - 1) >> 20) + 10; }
static_assert(auxiliaryMemoryMb() == 39);
