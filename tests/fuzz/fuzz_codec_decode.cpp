// One codec's decode on arbitrary streams and stream ends. Built once per codec, with
// FUZZ_CODEC_ID naming it. The input's first three bytes give the file length (up to
// 256 KiB); then comes a group header without its codec id (segments, stream ends, modes,
// tags), which the block reader's own checks accept or refuse; the bytes after it are the
// streams, as the stream coder would have decoded them.
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_inputs::codecDecode(data, size, FUZZ_CODEC_ID);
}
