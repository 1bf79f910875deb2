// Writes the seed corpora of the fuzz targets from real files: for each file (its first
// 160 KiB) the archive orvik makes of it, its block, each group's header with the streams
// its codec wrote, and each modelled stream as the engine codes it.
// Usage: fuzz_seeds CORPUS_DIR OUT_DIR (OUT_DIR/<target>/ receive the seeds).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "base/temp_file_registry.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "ppmii/stream_coder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty result, which seedsOf then skips.
Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeSeed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Goes back to the start first, because callers pass files they have just written. A negative size
// counts as empty.
Bytes fileBytes(DiskFile& file) {
    int64_t size = file.size();
    Bytes bytes(size_t(std::max<int64_t>(size, 0)));
    file.seek(0);
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    return bytes;
}

// Gives the last part of a codec's seed directory name, or null for an id that gets no codec
// seeds.
const char* codecName(unsigned id) {
    switch (CodecId(id)) {
    case CodecId::Text: return "text";
    case CodecId::Exe: return "exe";
    case CodecId::Audio: return "audio";
    case CodecId::Interleave: return "interleave";
    case CodecId::WordDelta: return "word_delta";
    default: return nullptr;
    }
}

// Makes all seeds of one file. Temporary files are registered in tempFileRegistry and left for
// main to clear, so an exception may leave this function at any step.
void seedsOf(const fs::path& path, const fs::path& out) {
    Bytes content = readAll(path);
    // The minimum only ever shortens the content; a small file keeps its size.
    content.resize(std::min<size_t>(content.size(), 160 * 1024));
    if (content.empty()) return;
    std::string stem = path.filename().string();
    DiskFile sourceFile;
    sourceFile.createTemp(tempFileRegistry);
    sourceFile.write(content.data(), content.size());
    uint32_t length = uint32_t(content.size());

    // The archive and its block (of the file's first 48 KiB, as the block target takes
    // members up to 64 KiB), with the small model the block target holds it to.
    {
        DiskFile headFile;
        headFile.createTemp(tempFileRegistry);
        uint32_t headLength = std::min<uint32_t>(length, 48 * 1024);
        headFile.write(content.data(), headLength);
        PagedStore source(headFile);
        detectContent(source, headLength, DetectionSettings{}, settings.codecTable);
        ArchiveFile archive;
        archive.createArchive();
        ArchiveEntry entry;
        std::snprintf(entry.name, sizeof entry.name, "%s", stem.c_str());
        entry.attributes = 0x20;
        entry.size = headLength;
        writeFileBlock(source, archive, entry, blockEngineOf(settings), settings.codecTable);
        // The name is copied out because the finished archive is opened again by it after closing.
        std::string name = archive.name;
        archive.closeArchive();
        DiskFile written;
        written.open(name.c_str(), false, false);
        Bytes bytes = fileBytes(written);
        written.close();
        ::unlink(name.c_str());
        writeSeed(out / "archive_reader", stem + ".kq", bytes);
        // The block is taken as the last packedSize bytes of this one-member archive: with 1000
        // bytes in all and 900 packed, it starts at 100.
        size_t blockStart = bytes.size() - entry.packedSize;
        // The block target adds 1 to the size it reads, so size minus 1 is stored, low byte first.
        // For 49152 that is 49151, or FF BF 00; the third byte stays 0 because the head is at most
        // 48 KiB.
        Bytes block = {uint8_t(headLength - 1), uint8_t((headLength - 1) >> 8), 0};
        block.insert(block.end(), bytes.begin() + long(blockStart), bytes.end());
        // Three size bytes come first, so index 4 is byte 1 of the block itself.
        block[4] = 3;  // the target's memory byte: 1 + 3 % 8 = 4 MB, what the seed was made with
        writeSeed(out / "block_reader", stem, block);
    }

    // Each group's header and streams, and each modelled stream coded on its own; the
    // word-delta codec, which detection rarely picks, codes every file's head as well.
    PagedStore source(sourceFile);
    // Detection runs again because the first pass saw only the head; the loop below needs groups
    // for the whole content.
    detectContent(source, length, DetectionSettings{}, settings.codecTable);
    CodecGroup wordDelta;
    wordDelta.segmentCount = 1;
    // At most 16384 bytes, rounded down to an even count: 5001 becomes 5000.
    wordDelta.segmentLength[0] = int32_t(std::min<uint32_t>(length, 16384) & ~1u);
    wordDelta.codecId = uint8_t(ContentType::SmoothWords);
    int groups = codecGroupCount;
    // The extra group goes just behind the detected ones without changing codecGroupCount, which
    // is why the loop below runs up to and including groups.
    codecGroups[groups] = wordDelta;
    for (int g = 0; g <= groups; ++g) {
        // A copy, so that reset and encode do not alter the shared table.
        CodecGroup group = codecGroups[g];
        // At this point codecId holds a content type, which the codec table maps to a codec; the
        // stored id comes from codec.id().
        const Codec& codec = codecForContent(settings.codecTable, group.codecId);
        DiskFile scratchFile;
        scratchFile.createTemp(tempFileRegistry);
        PagedStore scratch(scratchFile);
        codec.reset(group);
        codec.encode(source, scratch, group);
        int streams = codec.streamCount();
        // With three streams the total is streamEnd[3]; a codec without streams keeps it in
        // streamEnd[0].
        int32_t total = group.streamEnd[std::max(streams, 0)];
        if (const char* name = codecName(codec.id())) {
            DiskFile headerFile;
            headerFile.createTemp(tempFileRegistry);
            writeGroupHeader(headerFile, group, codec);
            Bytes header = fileBytes(headerFile);
            Bytes seed = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16)};
            // The header's first byte, the codec id, is left out because the codec target puts in
            // its own. The length before it is at most 160 KiB, so the target's reduction modulo
            // 256 KiB leaves it unchanged.
            seed.insert(seed.end(), header.begin() + 1, header.end());
            for (int32_t i = 0; i < total; ++i) seed.push_back(scratch.readByte(i));
            writeSeed(out / (std::string("codec_") + name), stem + "-" + std::to_string(g), seed);
        }
        // A codec without streams still gets one pass, over the bytes from 0 to streamEnd[0].
        for (int j = 0; j < std::max(streams, 1); ++j) {
            int32_t start = streams == 0 ? 0 : group.streamEnd[j];
            // Stream j lies between streamEnd[j] and streamEnd[j + 1]. The limit is 16383 because
            // the stream target takes the length modulo 16384, and 16384 itself would come out as
            // 0.
            int32_t size = std::min<int32_t>((streams == 0 ? group.streamEnd[0] : group.streamEnd[j + 1]) - start, 16383);
            if (size <= 0 || group.streamMode[j] == 0) continue;
            DiskFile coded;
            coded.createTemp(tempFileRegistry);
            ProgressBar progress(size, 1, 1, nullptr);
            const ppmii::StreamSettings coding{group.streamMode[j], settings.order, settings.memoryMb,
                                               separatorFlags.data()};
            ppmii::encodeStream(threadModel(), scratch, start, size, coding, coded, progress);
            // Follows the layout the stream target reads: mode with 0x80 for the text codec's
            // separators, order less 2 (8 gives 6), then the length in three bytes. A length of
            // 16383 becomes FF 3F 00.
            Bytes seed = {uint8_t(group.streamMode[j] | (codec.id() == uint8_t(CodecId::Text) ? 0x80 : 0)),
                          uint8_t(settings.order - 2), uint8_t(size), uint8_t(size >> 8), 0};
            Bytes stream = fileBytes(coded);
            seed.insert(seed.end(), stream.begin(), stream.end());
            writeSeed(out / "ppmii_stream", stem + "-" + std::to_string(g) + "-" + std::to_string(j), seed);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR OUT_DIR\n");
        return 2;
    }
    // Both arguments are made absolute before the change of directory below, or relative ones
    // would be looked up under work.
    fs::path out = fs::absolute(argv[2]);
    fs::create_directories(out / "work");
    fs::path corpus = fs::absolute(argv[1]);
    fs::current_path(out / "work");
    resetSettings(settings);
    // Must agree with the memory byte seedsOf writes into block seeds, and must follow
    // resetSettings so that it is not overwritten.
    settings.memoryMb = 4;
    settings.order = 8;
    std::vector<fs::path> files;
    for (auto& item : fs::recursive_directory_iterator(corpus))
        if (item.is_regular_file()) files.push_back(item.path());
    // Directory iteration has no fixed order; sorting makes the files run in the same order each
    // time.
    std::sort(files.begin(), files.end());
    int done = 0;
    for (const fs::path& file : files) {
        try {
            seedsOf(file, out);
            ++done;
        } catch (const OrvikError& error) {
            // A file that fails is reported and not counted, and the rest still run. Seeds it had
            // already written stay.
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
        }
        // Reached after success and failure alike, so one file's temporary files do not pile up on
        // the next.
        tempFileRegistry.closeAndDeleteAll();
    }
    fs::remove_all(out / "work");
    std::printf("seeds from %d files\n", done);
    return 0;
}
