#pragma once
// The work of each fuzz target on one input, shared by the targets and by the regression
// test that replays the inputs the fuzzers once failed on (tests/files/fuzz-*).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/list_operation.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "base/error.h"
#include "base/hat.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "base/temp_file_registry.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "fuzz/fuzz_support.h"
#include "ppmii/stream_coder.h"

namespace fuzz_inputs {

// The archive reader on arbitrary bytes: open with every finding kept, list, look for each
// sound member's block, and copy every sound member into a new archive.
inline int archiveReader(const uint8_t* data, size_t size) {
    fuzz_support::startSettings();
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static StringList everything;
    if (everything.count == 0) everything.appendCopy("*");
    std::string name = fuzz_support::writeNamedFile("reader", data, size);
    try {
        ArchiveFile archive;
        archive.openArchive(name, false, DamagePolicy::Report);
        listArchive(archive, everything, sink);
        for (int i = 0; i < archive.entryCount(); ++i) {
            const ArchiveEntry& entry = archive.entry(i);
            if (entry.damaged) continue;
            archive.file.seek(int64_t(entry.dataPos));
            archive.findChunk(ChunkKind::Block);
        }
        ArchiveFile rewritten;
        rewritten.createArchive();
        for (int i = 0; i < archive.entryCount(); ++i)
            if (!archive.entry(i).damaged) rewritten.copyKeptEntry(archive, archive.entry(i));
    } catch (const OrvikError&) {
    }
    tempFileRegistry.closeAndDeleteAll();
    return 0;
}

inline void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The block reader after a valid entry: the input's first three bytes give the member's
// size (up to 64 KiB, so that a run stays short under the sanitizers), the rest is its block. The block header's memory is held small.
inline int blockReader(const uint8_t* data, size_t size) {
    fuzz_support::startSettings();
    if (size < 3 + 8) return 0;
    static fuzz_support::ReusedFile scratchFile("block-target");
    uint32_t memberSize = 1 + fuzz_support::littleEndian(data, 3) % (1 << 16);
    std::vector<uint8_t> block(data + 3, data + size);
    // 1 to 8 MB of model memory; the order byte stays as it came.
    block[0] = 0;
    block[1] = uint8_t(1 + block[1] % 8);

    // Archive header, a File entry "f" and the block.
    std::vector<uint8_t> bytes = {0, 0, 6, 0, 0, 0, 'K', 'Q', 'K', 'Q', 23, 0};
    bytes[1] = uint8_t('K' + 'Q' + 'K' + 'Q' + 23);
    bytes.push_back(3);
    bytes.push_back(0);
    putLittleEndian(bytes, 1 + 49, 4);
    bytes.resize(bytes.size() + 28, 0);
    putLittleEndian(bytes, memberSize, 8);
    putLittleEndian(bytes, block.size(), 8);
    putLittleEndian(bytes, 0xAA55AA55u, 4);
    bytes.push_back('f');
    bytes.push_back(0);
    bytes.push_back(8);
    bytes.push_back(0xAA);
    putLittleEndian(bytes, block.size(), 4);
    bytes.insert(bytes.end(), block.begin(), block.end());

    std::string name = fuzz_support::writeNamedFile("block", bytes.data(), bytes.size());
    try {
        ArchiveFile archive;
        archive.openArchive(name, false);
        const ArchiveEntry& entry = archive.entry(0);
        archive.file.seek(int64_t(entry.dataPos));
        DiskFile target;
        scratchFile.open(target);
        PagedStore store(target);
        readFileBlock(archive, store, entry);
    } catch (const OrvikError&) {
    }
    tempFileRegistry.closeAndDeleteAll();
    return 0;
}

// Each stream decoding mode of the PPMII engine on arbitrary coder bytes: byte 0 picks the
// mode (0 to 4; other values code as mode 1) and whether the text codec's separators are
// set, byte 1 the model order, bytes 2..4 the stream length (up to 16 KiB, so that a run
// stays short under the sanitizers), the rest is what the decoder reads.
inline int ppmiiStream(const uint8_t* data, size_t size) {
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
        const ppmii::StreamSettings stream{group.streamMode[0], settings.order, settings.memoryMb,
                                           separatorFlags.data()};
        ppmii::decodeStream(threadModel(), store, 0, length, stream, coded, progress);
    } catch (const OrvikError&) {
    }
    return 0;
}

// One codec's decode on arbitrary streams and stream ends. Built once per codec, with
// FUZZ_CODEC_ID naming it. The input's first three bytes give the file length (up to
// 256 KiB); then comes a group header without its codec id (segments, stream ends, modes,
// tags), which the block reader's own checks accept or refuse; the bytes after it are the
// streams, as the stream coder would have decoded them.
inline int codecDecode(const uint8_t* data, size_t size, uint8_t codecId) {
    fuzz_support::startSettings();
    if (size < 4) return 0;
    static fuzz_support::ReusedFile header("codec-header");
    static fuzz_support::ReusedFile streams("codec-streams");
    static fuzz_support::ReusedFile output("codec-output");
    uint32_t fileLength = fuzz_support::littleEndian(data, 3) % (1 << 18);
    std::vector<uint8_t> bytes(data + 2, data + size);
    bytes[0] = codecId;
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

}  // namespace fuzz_inputs
