// The PPM* engine codes byte sequences and decodes them back exactly, through a range
// coder of its own (not the process-wide one), for every preset and scan depth.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using Bytes = std::vector<uint8_t>;

// The coder's bytes carry none of these values, so encodeTo and decodeFrom must be given the same
// ones. The order of the fields matters: {22, 8, 3} means window log 22, scan depth 8 and
// kPresets[3], while {} takes the defaults.
struct Settings {
    int windowLog = 22;
    int scanDepth = 32;
    int preset = 0;
};

// Codes data into `path` (the coder's bytes only) and returns their number.
uint64_t encodeTo(const std::string& path, const Bytes& data, const Settings& s) {
    auto engine = std::make_unique<PpmEngine>();
    auto coder = std::make_unique<RangeCoder>();
    DiskFile file;
    file.open(path.c_str(), true, false);
    coder->bind(file);
    coder->useEncodingHooks();
    // The engine is told the full length before the first symbol, and decodeFrom has to pass the
    // same number.
    engine->startEngine(s.windowLog, data.size(), s.scanDepth, kPresets[s.preset]);
    for (uint8_t b : data) {
        // The symbol is coded before it is appended, because the decoder knows only the earlier
        // symbols when it reaches this point. Swapping the two calls would let the encoder use a
        // state that the decoder cannot rebuild.
        engine->encodePpmSymbol(*coder, b);
        engine->appendSymbol(b);
    }
    coder->finishEncoding();
    engine->releaseEngine();
    // Read after finishEncoding, so that the count covers whatever the coder still puts out at the
    // end.
    const uint64_t n = coder->bytesMoved();
    file.close();
    return n;
}

// The stream holds no length or end mark that this loop looks at: the caller says how many symbols
// to decode. On a damaged stream the loop therefore ends after `length` symbols at the latest, or
// earlier by an exception.
Bytes decodeFrom(const std::string& path, size_t length, const Settings& s) {
    auto engine = std::make_unique<PpmEngine>();
    auto coder = std::make_unique<RangeCoder>();
    DiskFile file;
    file.open(path.c_str(), false, false);
    coder->bind(file);
    coder->useDecodingHooks();
    coder->startDecoding();
    engine->startEngine(s.windowLog, length, s.scanDepth, kPresets[s.preset]);
    Bytes out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = engine->decodePpmSymbol(*coder);
        // Mirrors the encoder: each decoded byte is appended before the next is decoded, so one
        // wrong byte also alters the state used for all later ones.
        engine->appendSymbol(b);
        out.push_back(b);
    }
    // An exception from decodePpmSymbol skips this call; the local objects are then cleaned up by
    // their destructors alone.
    engine->releaseEngine();
    return out;
}

// The number after each verse is the length so far modulo 97, which keeps the text from being
// purely periodic. A verse has 142 bytes, so the first numbers are 0, 47 (144 % 97) and 95 (289 %
// 97).
Bytes textSample(size_t n) {
    const std::string verse =
        "And God said, Let there be light: and there was light. And God saw the light, that it was "
        "good: and God divided the light from the darkness.\r\n";
    std::string s;
    while (s.size() < n) s += verse + std::to_string(s.size() % 97) + " ";
    return Bytes(s.begin(), s.begin() + std::ptrdiff_t(n));
}

// Yields values from 0 to alphabet - 1, so alphabet must not be 0. The generator is used directly
// because the standard fixes its output, while the results of the library's distributions may
// differ between implementations.
Bytes randomSample(size_t n, uint32_t alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = uint8_t(rng() % alphabet);
    return v;
}

// Records of mostly small numbers with a fixed step, as binary tables look.
Bytes recordSample(size_t n) {
    std::mt19937 rng(7);
    Bytes v;
    // Each pass adds a four-byte record: the low 16 bits of i with the low byte first, a zero, and
    // a last byte that is 0x90 about three times in four. Record 300 starts with 0x2C, 0x01, 0x00.
    for (uint32_t i = 0; v.size() < n; ++i) {
        v.push_back(uint8_t(i));
        v.push_back(uint8_t(i >> 8));
        v.push_back(0);
        v.push_back(uint8_t(rng() % 4 == 0 ? rng() : 0x90));
    }
    // Only whole records are added, so up to three surplus bytes are cut off here.
    v.resize(n);
    return v;
}

struct RoundTripCase {
    const char* name;
    Bytes data;
    Settings settings;
};

// Without this, GoogleTest would describe a failing case by the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name << ", " << c.data.size() << " bytes"; }

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases = {
        {"one_byte", Bytes{'x'}, {}},
        {"run_of_one_byte", Bytes(20000, 0), {}},
        {"text", textSample(60000), {22, 32, 4}},
        {"text_scan_depth_0", textSample(60000), {22, 0, 4}},
        {"random_bytes", randomSample(30000, 256, 1), {}},
        {"four_letters_preset_1", randomSample(50000, 4, 2), {20, 32, 1}},
        {"records_preset_2", recordSample(60000), {20, 32, 2}},
        {"records_preset_3", recordSample(60000), {22, 8, 3}},
        {"text_preset_5", textSample(40000), {22, 32, 5}},
        // Longer than the smallest window: suffixes are removed while coding.
        {"window_wraps", [] {
             // The input changes character at byte 70000, from text to random values below 16, so
             // the model has to adapt in the middle of the stream.
             Bytes v = textSample(70000);
             Bytes r = randomSample(70000, 16, 3);
             v.insert(v.end(), r.begin(), r.end());
             return v;
         }(), {20, 32, 0}},
    };
    return cases;
}

class EngineRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(EngineRoundTrip, DecodesWhatItCoded) {
    const RoundTripCase& c = GetParam();
    ScratchDir dir;
    const std::string path = (dir / "stream").string();
    const uint64_t packed = encodeTo(path, c.data, c.settings);
    // Holds for the one-byte case too: even the shortest stream has at least 8 coder bytes.
    EXPECT_GE(packed, 8u);
    const Bytes back = decodeFrom(path, c.data.size(), c.settings);
    ASSERT_EQ(back.size(), c.data.size());
    // The size is asserted first, so both indexes are valid here. Comparing byte by byte reports
    // the first wrong position instead of printing two long vectors.
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], c.data[i]) << "first difference at " << i;
}

INSTANTIATE_TEST_SUITE_P(Samples, EngineRoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// The first symbol finds an empty root and goes to order -1: a single encodeFreq(a, 1, 256).
TEST(EngineCoding, FirstSymbolIsCodedAtOrderMinusOne) {
    ScratchDir dir;
    const std::string path = (dir / "stream").string();
    encodeTo(path, Bytes{'A'}, {});
    const std::string expectedPath = (dir / "expected").string();
    {
        auto coder = std::make_unique<RangeCoder>();
        DiskFile file;
        file.open(expectedPath.c_str(), true, false);
        coder->bind(file);
        // 'A' is 65, so this codes the slot from 65 to 66 out of 256: each byte value has an equal
        // share and costs 8 bits.
        coder->encodeFreq('A', 1, 256);
        coder->finishEncoding();
    }
    EXPECT_EQ(testing_support::readWholeFile(path), testing_support::readWholeFile(expectedPath));
}

// Engines share no state: two coding at once on two threads give the bytes each gives alone.
TEST(EngineCoding, EnginesOnTwoThreadsCodeAsAlone) {
    ScratchDir dir;
    const Bytes inputs[2] = {textSample(40000), recordSample(40000)};
    // The two streams differ in input, window, scan depth and preset, so state leaking from one
    // engine into the other would be likely to change the bytes.
    const Settings settings[2] = {{22, 32, 4}, {20, 8, 2}};
    std::string alone[2], together[2];
    for (int k = 0; k < 2; ++k) {
        alone[k] = (dir / ("alone" + std::to_string(k))).string();
        together[k] = (dir / ("together" + std::to_string(k))).string();
        // The reference files are finished before the second thread exists, so nothing runs beside
        // them.
        encodeTo(alone[k], inputs[k], settings[k]);
    }
    std::thread second([&] { encodeTo(together[1], inputs[1], settings[1]); });
    encodeTo(together[0], inputs[0], settings[0]);
    // The join must come before the comparison, since the second thread writes its file until then
    // and refers to the local arrays by reference.
    second.join();
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(testing_support::readWholeFile(alone[k]), testing_support::readWholeFile(together[k])) << "stream " << k;
}

// The result is the smallest power of two that holds the length, but at least 16 bits and at most
// the requested log. 65536 bytes just fit 16 bits and one more byte needs 17; 3000000 bytes need
// 22, which a request of 20 caps and a request of 24 does not.
TEST(EngineCoding, SmallStreamsGetTheSmallestWindow) {
    EXPECT_EQ(PpmEngine::windowBitsFor(22, 1000), 16);
    EXPECT_EQ(PpmEngine::windowBitsFor(22, 65536), 16);
    EXPECT_EQ(PpmEngine::windowBitsFor(22, 65537), 17);
    EXPECT_EQ(PpmEngine::windowBitsFor(20, 3000000), 20);
    EXPECT_EQ(PpmEngine::windowBitsFor(24, 3000000), 22);
}

// Damaged coder bytes end with the damaged-data error or wrong bytes, never a crash.
TEST(EngineCoding, DamagedStreamsFailCleanly) {
    ScratchDir dir;
    const std::string path = (dir / "stream").string();
    const Bytes data = textSample(20000);
    encodeTo(path, data, {22, 32, 4});
    const Bytes good = testing_support::readWholeFile(path);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 12; ++trial) {
        // Every trial starts from the intact copy in memory, because the file itself is
        // overwritten each time.
        Bytes bad = good;
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
        // Wrong symbols may read past the coder's bytes: that is the coder's own error.
        bad.resize(bad.size() + 4096, 0x5A);
        testing_support::writeWholeFile(path, std::vector<unsigned char>(bad.begin(), bad.end()));
        try {
            // The result is ignored: four changed bytes may decode to anything without an error,
            // so a normal return passes too. Only an exception with another message, or of another
            // type, fails the test.
            decodeFrom(path, data.size(), {22, 32, 4});
        } catch (const OrvikError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message == "compressed data is damaged" || message == "Cannot read data from file")
                << "trial " << trial << ": " << message;
        }
    }
}

}  // namespace
