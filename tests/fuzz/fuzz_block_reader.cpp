// The block reader after a valid entry: the input's first three bytes give the member's
// size (up to 64 KiB, so that a run stays short under the sanitizers), the rest is its block. The block header's memory is held small.
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_inputs::blockReader(data, size); }
