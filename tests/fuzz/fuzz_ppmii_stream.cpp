// Each stream decoding mode of the PPMII engine on arbitrary coder bytes: byte 0 picks the
// mode (0 to 4; other values code as mode 1) and whether the text codec's separators are
// set, byte 1 the model order, bytes 2..4 the stream length (up to 16 KiB, so that a run
// stays short under the sanitizers), the rest is what the decoder reads.
#include "base/error.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "fuzz_support.h"
#include "ppmii/stream_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    static fuzz_support::ReusedFile input("ppmii-input");
    static fuzz_support::ReusedFile output("ppmii-output");
    fuzz_support::useSmallEngine(data[1]);
    CodecGroup group;
    // Mode 1 injects a virtual space after the separators the text codec sets.
    codecForStoredId(data[0] & 0x80 ? uint8_t(CodecId::Text) : uint8_t(CodecId::Plain)).reset(group);
    group.streamMode[0] = uint8_t((data[0] & 0x7F) % 6);
    int32_t length = int32_t(fuzz_support::littleEndian(data + 2, 3) % 16384);
    try {
        DiskFile coded;
        input.open(coded, data + 5, size - 5);
        DiskFile target;
        output.open(target);
        PagedStore store(target);
        ProgressBar progress(length, 1, 1, nullptr);
        decodeStream(store, 0, length, group, 0, coded, progress);
    } catch (const OrvikError&) {
    }
    return 0;
}
