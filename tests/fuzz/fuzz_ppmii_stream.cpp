// Each stream decoding mode of the PPMII engine on arbitrary coder bytes: byte 0 picks the
// mode (0 to 4; other values code as mode 1) and whether the text codec's separators are
// set, byte 1 the model order, bytes 2..4 the stream length (up to 16 KiB, so that a run
// stays short under the sanitizers), the rest is what the decoder reads.
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_inputs::ppmiiStream(data, size); }
