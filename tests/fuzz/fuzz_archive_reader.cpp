// The archive reader on arbitrary bytes: open with every finding kept, list, look for each
// sound member's block, and copy every sound member into a new archive.
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_inputs::archiveReader(data, size); }
