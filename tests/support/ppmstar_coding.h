#pragma once
// Codes a byte sequence with the PPM* engine and back, through a scratch file, as the
// stream tool does (without its length field): for round-trip and damage tests.
#include <memory>
#include <vector>

#include "base/disk_file.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"
#include "ppmstar/presets.h"
#include "support/test_support.h"

namespace ppmstar_testing {

struct StreamSettings {
    int windowLog, scanDepth, preset;
};

inline std::vector<unsigned char> encodeStream(const std::vector<unsigned char>& data, const StreamSettings& s) {
    testing_support::ScratchDir dir;
    const std::string path = (dir / "packed").string();
    {
        DiskFile out;
        out.open(path.c_str(), true, false);
        auto coder = std::make_unique<RangeCoder>();
        auto engine = std::make_unique<PpmEngine>();
        engine->startEngine(s.windowLog, data.size(), s.scanDepth, kPresets[s.preset]);
        coder->bind(out);
        for (unsigned char a : data) {
            engine->encodePpmSymbol(*coder, a);
            engine->appendSymbol(a);
        }
        coder->finishEncoding();
        engine->releaseEngine();
        out.close();
    }
    return testing_support::readWholeFile(path);
}

// Decodes `length` bytes; damage raises (OrvikError) or yields other bytes.
inline std::vector<unsigned char> decodeStream(const std::vector<unsigned char>& packed, size_t length,
                                               const StreamSettings& s) {
    testing_support::ScratchDir dir;
    const std::string path = (dir / "packed").string();
    testing_support::writeWholeFile(path, packed);
    DiskFile in;
    in.open(path.c_str(), false, true);
    auto coder = std::make_unique<RangeCoder>();
    auto engine = std::make_unique<PpmEngine>();
    engine->startEngine(s.windowLog, length, s.scanDepth, kPresets[s.preset]);
    coder->bind(in);
    coder->startDecoding();
    std::vector<unsigned char> out(length);
    for (unsigned char& a : out) {
        a = engine->decodePpmSymbol(*coder);
        engine->appendSymbol(a);
    }
    engine->releaseEngine();
    in.close();
    return out;
}

}  // namespace ppmstar_testing
