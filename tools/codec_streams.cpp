// codec-streams: runs one codec on a whole file and writes its output streams to a
// folder, or decodes such a folder back, so that a transform can be looked at and timed
// apart from the stream coder.
//
//   codec-streams e CODEC_ID [--exp] [options] IN OUTDIR
//   codec-streams d CODEC_ID [--exp] [options] OUTDIR SIZE OUT
//
// --exp runs orvik-exp's variant of the codec, on memory buffers, with the same output.
// Options: --codepage N, --no-eoln (text), --frame N (audio), --step N (interleave).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <span>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "codecs/codec_switches.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "tools/settings_tool_entry.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"

namespace {

// Streams pass between files and stores in pieces of at most 1 MiB, so the copying buffer stays
// small whatever the stream's length.
constexpr int32_t pieceSize = 1 << 20;

void usage() {
    std::printf(
        "usage: codec-streams e CODEC_ID [--exp] [options] IN OUTDIR\n"
        "       codec-streams d CODEC_ID [--exp] [options] OUTDIR SIZE OUT\n"
        "--exp:   the orvik-exp variant of the codec (ids 0..7), on memory buffers\n"
        "options: --codepage N  text code page (0 CP1251, 1 CP866, 2 KOI8-R)\n"
        "         --no-eoln     text without the end-of-line coder\n"
        "         --frame N     audio frame size in samples\n"
        "         --step N      interleave step\n");
}

// Accepts only a whole decimal number within low..high. No digits leave end at text, a tail as in
// "12k" leaves *end nonzero, and a value too big for long sets errno, which is cleared first
// because strtol does not reset it on success.
long parseNumber(const char* text, long low, long high, const char* what) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < low || value > high)
        raiseError(std::string("bad ") + what + ": " + text);
    return value;
}

// Reads the options that follow the codec id; returns the index of the first operand.
int parseOptions(int argc, char** argv, int first) {
    // Options act through the globals codecParams and codecSwitches, so they must be parsed before
    // a codec runs. The first argument without a leading "--" ends the options and begins the
    // operands.
    int i = first;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string name = argv[i];
        // Moves i onto the value itself; the loop's own ++i then steps past it to the next option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) raiseError("missing value after " + name);
            return argv[++i];
        };
        if (name == "--codepage") {
            const long page = parseNumber(value(), 0, 3, "code page");
            // The code page takes bits 14 and 15, which are cleared first so that a repeated
            // option replaces the earlier one. Page 2 sets 0x8000; the limit of 3 keeps the number
            // inside two bits.
            codecParams = (codecParams & ~(3u << 14)) | uint32_t(page) << 14;
        } else if (name == "--no-eoln") {
            codecSwitches.eolnCoder = false;
        } else if (name == "--frame") {
            const long frame = parseNumber(value(), 1, 1 << 20, "frame size");
            // Rounds up to a multiple of 32 before the bounds are applied: 1000 becomes 1031 / 32
            // = 32 blocks, or 1024 samples.
            codecSwitches.frameSize = clipSetting(settings, int((frame + 31) / 32 * 32), 32, 4096, "frame size");
        } else if (name == "--step") {
            const long step = parseNumber(value(), 1, 65535, "interleave step");
            // The step fills the upper 16 bits and leaves the lower half, with the code page, as
            // it was. Step 4 adds 0x00040000. Zero is refused because run() takes it to mean that
            // no step was given.
            codecParams = (codecParams & 0xFFFF) | uint32_t(step) << 16;
        } else {
            raiseError("unknown option " + name);
        }
    }
    return i;
}

// A paged store on its own temporary file. The file is declared first, so it is constructed before
// the store and destroyed after it.
struct StoreFile {
    DiskFile file;
    PagedStore store;
    // The comma operator makes the temporary file exist before the store is constructed over it.
    StoreFile() : store((file.createTemp(tempFileRegistry), file)) {}
};

// Encoding and decoding both build names here, so they agree: stream 3 is "stream-03". The buffer
// has room for the longest int.
std::filesystem::path streamPath(const std::filesystem::path& folder, int k) {
    char name[24];
    std::snprintf(name, sizeof name, "stream-%02d", k);
    return folder / name;
}

int64_t fileLength(const char* name) {
    std::error_code error;
    auto size = std::filesystem::file_size(name, error);
    if (error) raiseError(std::string("Cannot open file ") + name);
    return int64_t(size);
}

// Stream k spans streamEnd[k]..streamEnd[k+1]; a single-stream codec has one stream of
// streamEnd[0] bytes.
std::pair<int32_t, int32_t> streamRange(const CodecGroup& group, int streams, int k) {
    // A stream count of 0 marks the single-stream codec, where entry 0 is an end and not a start.
    // Otherwise, ends of 0, 100 and 250 make stream 1 the range 100..250.
    if (streams == 0) return {0, group.streamEnd[0]};
    return {group.streamEnd[k], group.streamEnd[k + 1]};
}

// A whole input file in memory (the orvik-exp variant).
std::vector<uint8_t> readInput(const char* input, int64_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    DiskFile source;
    source.open(input, false, true);
    // An empty file skips the read, since an empty vector may have no storage to point at.
    if (!bytes.empty()) source.read(bytes.data(), bytes.size());
    return bytes;
}

// Writes stream-NN for every stream, reading the codec output through read(at, count, to).
template <class Read>
void writeStreams(const Codec& codec, const CodecGroup& group, const std::filesystem::path& folder, Read read) {
    std::filesystem::create_directories(folder);
    const int streams = codec.streamCount();
    std::vector<uint8_t> piece;
    // The single-stream codec reports 0 streams but still has one to write, hence the minimum of
    // one pass.
    for (int k = 0; k < std::max(streams, 1); ++k) {
        auto [from, to] = streamRange(group, streams, k);
        // An empty stream still gets its file, because decoding checks the length of every stream
        // file.
        std::ofstream out(streamPath(folder, k), std::ios::binary | std::ios::trunc);
        for (int32_t at = from; at < to; at += pieceSize) {
            // The last piece is cut to what remains: a stream of 2,500,000 bytes goes out as two
            // pieces of 1,048,576 and one of 402,848.
            const int32_t count = std::min(pieceSize, to - at);
            piece.resize(size_t(count));
            read(at, count, piece.data());
            out.write(reinterpret_cast<const char*>(piece.data()), count);
        }
        if (!out) raiseError("Cannot write data to file");
    }
}

// Treats the whole file as one group with one segment. The codec's encode call fills
// group.streamEnd, which then tells writeStreams where to cut the output, so the streams can be
// written only after encoding.
void encodeFile(const Codec& codec, const char* input, const std::filesystem::path& folder) {
    const int64_t length = fileLength(input);
    // Segment lengths and stream offsets are int32_t, so a longer input could not be described by
    // the group.
    if (length > INT32_MAX) raiseError("input larger than 2 GiB");
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentLength[0] = int32_t(length);
    group.codecId = codec.id();
    // Only the audio codec looks at the head; parsing it fills the global audioFormat, which is
    // done before the codec is reset and run.
    auto readFormat = [&](std::span<const uint8_t> head) {
        if (codec.id() == uint8_t(CodecId::Audio) && !readWaveFormat(head, audioFormat))
            raiseError("no PCM wave header in the input");
    };
    if (isOrvikExp()) {
        const std::vector<uint8_t> file = readInput(input, length);
        readFormat(std::span<const uint8_t>(file).first(std::min<size_t>(file.size(), 262144)));
        codec.reset(group);
        const std::vector<uint8_t> output = codec.encodeBuffer(file, group);
        writeStreams(codec, group, folder, [&](int32_t at, int32_t count, uint8_t* to) {
            std::copy(output.begin() + at, output.begin() + at + count, to);
        });
    } else {
        DiskFile source;
        source.open(input, false, true);
        PagedStore sourceStore(source);
        std::vector<uint8_t> head(size_t(std::min<int64_t>(length, 262144)));
        // For other codecs the head stays zero-filled, which does no harm because readFormat
        // ignores it.
        if (codec.id() == uint8_t(CodecId::Audio) && !head.empty())
            sourceStore.readBlock(head.data(), 0, int32_t(head.size()));
        readFormat(head);
        StoreFile output;
        codec.reset(group);
        codec.encode(sourceStore, output.store, group);
        writeStreams(codec, group, folder, [&](int32_t at, int32_t count, uint8_t* to) {
            output.store.readBlock(to, at, count);
        });
    }
    const int streams = codec.streamCount();
    std::ofstream ends(folder / "ends.txt", std::ios::trunc);
    // Writes one more number than there are streams, so a single-stream codec gets exactly one
    // line. decodeFolder reads the same count back.
    for (int k = 0; k <= streams; ++k) ends << group.streamEnd[k] << '\n';
    if (!ends) raiseError("Cannot write data to file");
}

// Puts the stream files back at their recorded offsets, then decodes them as one segment. The
// original size has to come from the caller, since ends.txt records only where the streams end.
void decodeFolder(const Codec& codec, const std::filesystem::path& folder, int64_t size,
                  const char* outputName) {
    if (size > INT32_MAX) raiseError("size larger than 2 GiB");
    const int streams = codec.streamCount();
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentLength[0] = int32_t(size);
    group.codecId = codec.id();
    std::ifstream endsFile(folder / "ends.txt");
    if (!endsFile) raiseError("Cannot open file " + (folder / "ends.txt").string());
    for (int k = 0; k <= streams; ++k) {
        long long end = -1;
        // The ends may not go down, so no range has a negative length: 0, 100, 90 fails at the
        // third number. Equal neighbours are allowed and mean an empty stream.
        if (!(endsFile >> end) || end < 0 || end > INT32_MAX ||
            (k > 0 && end < group.streamEnd[k - 1]))
            raiseError("bad stream end in ends.txt");
        group.streamEnd[k] = int32_t(end);
    }

    // Every stream file is read into place through write(at, count, from).
    auto readStreams = [&](auto write) {
        std::vector<uint8_t> piece;
        for (int k = 0; k < std::max(streams, 1); ++k) {
            auto [from, to] = streamRange(group, streams, k);
            const std::filesystem::path name = streamPath(folder, k);
            // An edited stream file whose length has changed needs matching numbers in ends.txt
            // before it can be decoded.
            if (fileLength(name.c_str()) != to - from) raiseError(name.string() + " does not match ends.txt");
            std::ifstream in(name, std::ios::binary);
            for (int32_t at = from; at < to; at += pieceSize) {
                const int32_t count = std::min(pieceSize, to - at);
                piece.resize(size_t(count));
                if (!in.read(reinterpret_cast<char*>(piece.data()), count))
                    raiseError("Cannot read data from file");
                write(at, count, piece.data());
            }
        }
    };
    std::ofstream out(outputName, std::ios::binary | std::ios::trunc);
    if (isOrvikExp()) {
        // The last end is the total size of all streams; for a single-stream codec that is entry
        // 0.
        std::vector<uint8_t> streamBytes(size_t(group.streamEnd[std::max(streams, 0)]));
        readStreams([&](int32_t at, int32_t count, const uint8_t* from) {
            std::copy(from, from + count, streamBytes.begin() + at);
        });
        // The check needs the ends loaded above and comes before the codec sees the group.
        checkStoredGroup(group, codec, uint32_t(size));
        std::vector<uint8_t> target(static_cast<size_t>(size));
        codec.reset(group);
        codec.decodeBuffer(streamBytes, target, group);
        out.write(reinterpret_cast<const char*>(target.data()), std::streamsize(target.size()));
    } else {
        // Same steps as the memory path, but streams and result live in temporary stores, and the
        // result is copied out in pieces.
        StoreFile streamStore;
        readStreams([&](int32_t at, int32_t count, const uint8_t* from) {
            streamStore.store.writeBlock(from, at, count);
        });
        checkStoredGroup(group, codec, uint32_t(size));
        StoreFile target;
        codec.reset(group);
        codec.decode(streamStore.store, target.store, group);
        std::vector<uint8_t> piece;
        for (int32_t at = 0; at < size; at += pieceSize) {
            const int32_t count = std::min<int32_t>(pieceSize, int32_t(size) - at);
            piece.resize(size_t(count));
            target.store.readBlock(piece.data(), at, count);
            out.write(reinterpret_cast<const char*>(piece.data()), count);
        }
    }
    if (!out) raiseError("Cannot write data to file");
}

int run(int argc, char** argv) {
    // Wrong usage returns 2, while an error raised later becomes status 1 in runSettingsTool.
    if (argc < 3 || (std::strcmp(argv[1], "e") != 0 && std::strcmp(argv[1], "d") != 0)) {
        usage();
        return 2;
    }
    const bool encoding = argv[1][0] == 'e';
    const unsigned id = unsigned(parseNumber(argv[2], 0, 255, "codec id"));
    int optionsFrom = 3;
    // Recognised only directly after the codec id; further along, parseOptions would reject it as
    // unknown.
    if (argc > 3 && std::strcmp(argv[3], "--exp") == 0) {
        programKind = ProgramKind::OrvikExp;
        // runSettingsTool reset the settings before programKind changed, so they are reset again
        // under the new kind, ahead of the options and the codec lookup.
        resetSettings(settings);
        optionsFrom = 4;
    }
    const Codec& codec = codecForStoredId(id);
    const int first = parseOptions(argc, argv, optionsFrom);
    // In an archive the step comes from the block header; here only --step gives it.
    if (codec.id() == uint8_t(CodecId::Interleave) && interleaveStepOf(codecParams) == 0)
        raiseError("the interleave codec needs --step N");
    const int operands = argc - first;
    if (encoding && operands == 2) {
        encodeFile(codec, argv[first], argv[first + 1]);
    } else if (!encoding && operands == 3) {
        decodeFolder(codec, argv[first], parseNumber(argv[first + 1], 0, INT32_MAX, "size"),
                     argv[first + 2]);
    } else {
        usage();
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return runSettingsTool(run, argc, argv); }
