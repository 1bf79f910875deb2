// ppmii-stream: codes a whole file with the PPMII model, byte by byte, and back.
//   ppmii-stream c ORDER MEMORY_MB IN OUT
//   ppmii-stream d IN OUT
// OUT of "c" is the 8-byte little-endian length of IN, the coder's bytes, then a 3-byte
// trailer (order - 2, memory in MB as 2 bytes little-endian) that "d" reads first.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "ppmii/context_model.h"

namespace {

constexpr size_t kChunk = 1 << 16;

// No errno test is needed: strtol clamps a number too large for long to its limit, which lies
// outside the ranges used here.
int parseNumber(const char* text, int lo, int hi, const char* what) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) raiseError(std::string("bad ") + what + ": " + text);
    return int(v);
}

void compress(int order, int memoryMb, const char* inName, const char* outName) {
    DiskFile in;
    in.open(inName, false, true);
    const uint64_t length = uint64_t(in.size());
    // The decoder finds the trailer by counting back from the end of the file, so bytes left over
    // from an older, longer output would be taken for it.
    std::remove(outName);
    DiskFile out;
    out.open(outName, true, false);
    // The length goes first because no end mark is coded; the decoder stops by counting symbols.
    out.writeUInt(length, 8);
    auto model = std::make_unique<ppmii::ContextModel>();
    model->start(order, memoryMb, true);
    model->coder.bind(out);
    std::vector<uint8_t> buffer(kChunk);
    for (uint64_t done = 0; done < length;) {
        size_t n = size_t(std::min<uint64_t>(kChunk, length - done));
        in.read(buffer.data(), n);
        for (size_t i = 0; i < n; ++i) model->encodeSymbol(buffer[i]);
        done += n;
    }
    // The coder has to put out its last bytes before the trailer, or the two would mix.
    model->coder.finishEncoding();
    // Orders 2..256 become 0..254 and so fit one byte; memory goes up to 1024 and needs two.
    out.writeUInt(uint64_t(order - 2), 1);
    out.writeUInt(uint64_t(memoryMb), 2);
    out.close();
    in.close();
}

void decompress(const char* inName, const char* outName) {
    DiskFile in;
    in.open(inName, false, true);
    // Eight length bytes plus the three of the trailer are the least a file can hold.
    if (in.size() < 11) raiseError("not a ppmii-stream file");
    // The model cannot start without the order and memory size, so the trailer is read before
    // going back to the length.
    in.seek(in.size() - 3);
    const int order = int(in.readUInt(1)) + 2;
    const int memoryMb = int(in.readUInt(2));
    // A stored byte of 255 would give order 257, the one value above the limit. The lower limit
    // holds by itself, as 2 is added.
    if (order > 256 || memoryMb < 1 || memoryMb > 1024) raiseError("not a ppmii-stream file");
    in.seek(0);
    const uint64_t length = in.readUInt(8);
    std::remove(outName);
    DiskFile out;
    out.open(outName, true, false);
    auto model = std::make_unique<ppmii::ContextModel>();
    model->start(order, memoryMb, false);
    // The file now stands just after the length, where the coder's bytes begin.
    model->coder.bind(in);
    model->coder.startDecoding();
    std::vector<uint8_t> buffer(kChunk);
    for (uint64_t done = 0; done < length;) {
        size_t n = size_t(std::min<uint64_t>(kChunk, length - done));
        for (size_t i = 0; i < n; ++i) buffer[i] = uint8_t(model->decodeSymbol());
        out.write(buffer.data(), n);
        done += n;
    }
    model->coder.finishDecoding();
    out.close();
    in.close();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "c" && argc == 6) {
            compress(parseNumber(argv[2], 2, 256, "order"), parseNumber(argv[3], 1, 1024, "memory"), argv[4], argv[5]);
        } else if (mode == "d" && argc == 4) {
            decompress(argv[2], argv[3]);
        } else {
            raiseError("usage: ppmii-stream c ORDER MEMORY_MB IN OUT | ppmii-stream d IN OUT");
        }
    } catch (const std::exception& e) {
        std::printf("Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
