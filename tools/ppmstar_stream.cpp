// ppmstar-stream: codes a whole file with the PPM* engine, byte by byte, and back.
//   ppmstar-stream c WINDOWLOG SCANDEPTH PRESET IN OUT
//   ppmstar-stream d WINDOWLOG SCANDEPTH PRESET IN OUT
// OUT of "c" is the 8-byte little-endian length of IN followed by exactly the coder's
// bytes; "d" must be given the settings "c" was run with.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"
#include "ppmstar/presets.h"

namespace {

constexpr size_t kChunk = 1 << 16;
// OUT once this run has started writing it: removed again when the run fails.
const char* startedOutput = nullptr;

struct Settings {
    int windowLog, scanDepth, preset;
};

int parseNumber(const char* text, int lo, int hi, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        raiseError(std::string("bad ") + what + " (" + std::to_string(lo) + ".." + std::to_string(hi) + "): " + text);
    return int(v);
}

std::vector<uint8_t> readAll(const char* name) {
    DiskFile in;
    in.open(name, false, true);
    const int64_t size = in.size();
    // The window's positions are 32-bit signed: a stream stays below 2^31 bytes.
    if (size > INT32_MAX) raiseError(std::string("input too large: ") + name);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size) in.read(bytes.data(), bytes.size());
    in.close();
    return bytes;
}

void compress(const Settings& s, const char* inName, const char* outName) {
    const std::vector<uint8_t> input = readAll(inName);
    std::remove(outName);
    DiskFile out;
    out.open(outName, true, false);
    startedOutput = outName;
    out.writeUInt(input.size(), 8);
    auto coder = std::make_unique<RangeCoder>();
    auto engine = std::make_unique<PpmEngine>();
    engine->startEngine(s.windowLog, input.size(), s.scanDepth, kPresets[s.preset]);
    coder->bind(out);
    for (uint8_t a : input) {
        engine->encodePpmSymbol(*coder, a);
        engine->appendSymbol(a);
    }
    coder->finishEncoding();
    engine->releaseEngine();
    out.close();
}

void decompress(const Settings& s, const char* inName, const char* outName) {
    DiskFile in;
    in.open(inName, false, true);
    if (in.size() < 16) raiseError("compressed data is damaged");
    const uint64_t length = in.readUInt(8);
    if (length > uint64_t(INT32_MAX)) raiseError("compressed data is damaged");
    std::remove(outName);
    DiskFile out;
    out.open(outName, true, false);
    startedOutput = outName;
    auto coder = std::make_unique<RangeCoder>();
    auto engine = std::make_unique<PpmEngine>();
    engine->startEngine(s.windowLog, length, s.scanDepth, kPresets[s.preset]);
    coder->bind(in);
    coder->startDecoding();
    std::vector<uint8_t> buffer(kChunk);
    for (uint64_t done = 0; done < length;) {
        const size_t n = size_t(std::min<uint64_t>(kChunk, length - done));
        for (size_t i = 0; i < n; ++i) {
            buffer[i] = engine->decodePpmSymbol(*coder);
            engine->appendSymbol(buffer[i]);
        }
        out.write(buffer.data(), n);
        done += n;
    }
    coder->finishDecoding();
    engine->releaseEngine();
    // The coder's bytes end exactly where the decoder stopped; anything after is damage.
    if (in.tell() != in.size()) raiseError("compressed data is damaged");
    in.close();
    out.close();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode != "c" && mode != "d") || argc != 7)
            raiseError("usage: ppmstar-stream c|d WINDOWLOG SCANDEPTH PRESET IN OUT");
        const Settings s{parseNumber(argv[2], 20, 24, "window log"), parseNumber(argv[3], 0, 32, "scan depth"),
                         parseNumber(argv[4], 0, kPresetCount - 1, "preset")};
        if (mode == "c")
            compress(s, argv[5], argv[6]);
        else
            decompress(s, argv[5], argv[6]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        if (startedOutput) std::remove(startedOutput);  // no half-written output is left behind
        return 1;
    }
    return 0;
}
