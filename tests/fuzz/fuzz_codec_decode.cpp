// One codec's decode on arbitrary streams and stream ends. Built once per codec, with
// FUZZ_CODEC_ID naming it. The input's first three bytes give the file length (up to
// 256 KiB); then comes a group header without its codec id (segments, stream ends, modes,
// tags), which the block reader's own checks accept or refuse; the bytes after it are the
// streams, as the stream coder would have decoded them.
#include <algorithm>
#include <vector>

#include "archive/block_layout.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startSettings();
    if (size < 4) return 0;
    static fuzz_support::ReusedFile header("codec-header");
    static fuzz_support::ReusedFile streams("codec-streams");
    static fuzz_support::ReusedFile output("codec-output");
    uint32_t fileLength = fuzz_support::littleEndian(data, 3) % (1 << 18);
    std::vector<uint8_t> bytes(data + 2, data + size);
    bytes[0] = FUZZ_CODEC_ID;
    try {
        DiskFile headerFile;
        header.open(headerFile, bytes.data(), bytes.size());
        CodecGroup group;
        const Codec& codec = readGroupHeader(headerFile, group);
        checkStoredGroup(group, codec, fileLength);
        uint8_t storedTags[32];
        std::copy(std::begin(group.streamTag), std::end(group.streamTag), storedTags);
        codec.reset(group);
        std::copy(storedTags, storedTags + 32, group.streamTag);
        size_t used = size_t(headerFile.tell());
        DiskFile streamFile;
        streams.open(streamFile, bytes.data() + used, bytes.size() - used);
        DiskFile target;
        output.open(target);
        PagedStore source(streamFile);
        PagedStore written(target);
        codec.decode(source, written, group);
    } catch (const OrvikError&) {
    }
    return 0;
}
