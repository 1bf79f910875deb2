// AudioCodec: the filters, residual kinds and Rice codes, frames with a short last frame,
// stereo prediction, the filter switch at 524,288 bytes, corpus wave files, and damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "codecs/audio_bit_stream.h"
#include "codecs/audio_codec.h"
#include "codecs/audio_residuals.h"
#include "codecs/audio_rice_coder.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "codecs/sign_lms_filter.h"
#include "support/test_support.h"

namespace {

using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;

// What one decoding run handed to its writer callback. The recorded sizes let a test count the
// calls and see how short the last one was.
struct Decoded {
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameTakes;  // bytes written per frame
};

// Treats data as segments laid end to end. The running sums in starts turn the callback's segment
// and position into an index: with lengths {10000, 30000}, segment 1 at position 0 reads from byte
// 10000. An empty list means one segment covering everything. The lengths must not add up to more
// than data holds, because the copy does no check of its own.
std::vector<uint8_t> encodeWhole(const std::vector<uint8_t>& data, const AudioStreamHeader& h,
                                 std::vector<int32_t> lengths = {}) {
    if (lengths.empty()) lengths = {int32_t(data.size())};
    std::vector<int64_t> starts;
    int64_t start = 0;
    for (int32_t l : lengths) {
        starts.push_back(start);
        start += l;
    }
    return encodeAudioStream(h, lengths, [&](int s, int64_t position, std::span<uint8_t> to) {
        std::copy_n(data.begin() + starts[size_t(s)] + position, to.size(), to.begin());
    });
}

// Mirror of encodeWhole: the same running sums place each decoded piece in one flat buffer, so the
// result compares directly with the original input. The lengths must be those used for encoding,
// since the caller supplies them separately from the stream.
Decoded decodeWhole(std::span<const uint8_t> stream, std::vector<int32_t> lengths) {
    Decoded d;
    std::vector<int64_t> starts;
    int64_t total = 0;
    for (int32_t l : lengths) {
        starts.push_back(total);
        total += l;
    }
    // The filler is not zero, so a stretch the decoder skipped does not pass for decoded silence.
    d.bytes.assign(size_t(total), 0xEE);
    decodeAudioStream(stream, lengths, [&](int s, int64_t position, std::span<const uint8_t> from) {
        // A fatal assertion returns only from this lambda. That is enough to skip the copy below
        // when a piece would run past the buffer; the test is marked failed while decoding itself
        // goes on.
        ASSERT_LE(starts[size_t(s)] + position + int64_t(from.size()), total);
        std::copy(from.begin(), from.end(), d.bytes.begin() + starts[size_t(s)] + position);
        d.frameTakes.push_back(from.size());
    });
    return d;
}

// A tone with a little noise, 16-bit little-endian, `channels` interleaved; channel c is
// channel 0 shifted in phase and scaled.
std::vector<uint8_t> tone16(int samples, int channels, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c) {
            // The parts peak at 9000 + 3000 + 32 = 12032, so the cast to int16_t cannot overflow.
            // The phase shift applies to the slow tone alone and each sample draws its own noise,
            // which makes the channels similar without being copies.
            double v = 9000 * std::sin(i * 0.031 + c * 0.2) + 3000 * std::sin(i * 0.17) + int(random() % 64) - 32;
            int16_t s = int16_t(v);
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(s >> 8));
        }
    return out;
}

TEST(AudioBitStream, BitsAndRiceCodesRoundTripLeastSignificantFirst) {
    AudioBitWriter w;
    w.put(5, 3);
    w.put(1, 1);
    w.put(0xABCD, 16);
    w.putZeros(40);
    w.put(0xFFFFFFFF, 32);
    std::vector<uint8_t> bytes = w.finish();
    // Fields fill a byte from its low end: 5 takes bits 0 to 2, the single 1 lands on bit 3
    // (0x08), and the low nibble of 0xABCD, 0xD, fills bits 4 to 7 (0xD0).
    EXPECT_EQ(bytes[0], 0x05 | 0x08 | 0xD0);
    AudioBitReader r(bytes);
    EXPECT_EQ(r.get(3), 5u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(16), 0xABCDu);
    // The unary read counts the 40 zeros and also consumes the one bit that ends them. That bit is
    // the first of the 32 ones written, so 31 are left for the next read.
    EXPECT_EQ(r.getUnary(), 40u);
    EXPECT_EQ(r.get(31), 0x7FFFFFFFu);
    // All 92 written bits have been consumed by now, so eight more must run past the end of the
    // stream and be reported as an error.
    EXPECT_THROW(r.get(8), OrvikError);

    // Mixes zeros, small values, sudden jumps and both signs. INT32_MIN is included because its
    // magnitude does not fit in an int32_t.
    const std::vector<int32_t> errors = {0, 1, -1, 700, -70000, 3, 2, 1, 0, 0, 0, 0, 123456789, -5, INT32_MIN};
    AudioBitWriter out;
    AudioRiceCoder enc;
    enc.start(AudioRiceCoder::startParameter(errors.data(), int(errors.size())));
    for (int32_t e : errors) enc.put(out, e);
    std::vector<uint8_t> coded = out.finish();
    AudioBitReader in(coded);
    AudioRiceCoder dec;
    // The decoder has to begin with the parameter the encoder began with. From there both adapt
    // from the values they code, so one wrong value would also upset the ones after it.
    dec.start(AudioRiceCoder::startParameter(errors.data(), int(errors.size())));
    for (int32_t e : errors) EXPECT_EQ(dec.get(in), e);
}

TEST(AudioRiceCoder, StartParameterAndAdaptation) {
    struct Case {
        std::vector<int32_t> first;
        int k0;
    };
    // The pair -4096 and 4096 shows that magnitudes count: a signed sum would cancel to zero and
    // look like silence, which gives 5. The values 256 and 257 sit on either side of a step from 5
    // to 6.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 5}, {{256, 0, 0, 0, 0, 0, 0, 0}, 5}, {{257}, 6},
        {{-4096, 4096}, 10},           {{1 << 20}, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioRiceCoder::startParameter(c.first.data(), int(c.first.size())), c.k0);
    AudioRiceCoder rice;
    rice.start(5);
    AudioBitWriter sink;
    for (int i = 0; i < 50; ++i) rice.put(sink, 0);
    EXPECT_EQ(rice.parameter(), 0);  // silence drives k down to 0
    for (int i = 0; i < 50; ++i) rice.put(sink, 100000);
    // This run starts from the 0 reached above, so it also proves that the parameter can climb
    // again after a long silence.
    EXPECT_GE(rice.parameter(), 14);
}

// The decoder sees only residuals, so it can return the right sample only while its state matches
// the encoder's. Both are therefore reset with the same arguments and stepped together, one sample
// at a time.
TEST(SignLmsFilter, DecodeInvertsEncodeAndPredictionLearns) {
    SignLmsFilter enc, dec;
    enc.reset(32, 10);
    dec.reset(32, 10);
    int64_t early = 0, late = 0;
    for (int i = 0; i < 6000; ++i) {
        int32_t v = int32_t(2000 * std::sin(i * 0.05));
        int32_t e = enc.encode(v);
        if (i == 0) {
            EXPECT_EQ(e, v);  // zero weights predict nothing
        }
        EXPECT_EQ(dec.decode(e), v);
        (i < 500 ? early : late) += std::llabs(e);
    }
    // Compares mean absolute errors: the first 500 samples against the remaining 5500. The sums
    // are 64-bit and the divisions are integer ones.
    EXPECT_LT(late / 5500, early / 500);
}

TEST(AudioFilters, TapCountSwitchesAbove524288Bytes) {
    struct Case {
        int64_t length;
        int longOrder;
    };
    for (Case c : {Case{1000, 128}, Case{524288, 128}, Case{524289, 256}}) {
        // Rebuilds the shared bank that audioFilters() exposes, so each case replaces the orders
        // left by the previous one. Only the first eight filters depend on the length, and 524288
        // itself still belongs to the shorter setting.
        resetAudioFilters(c.length);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(audioFilters()[k].order(), c.longOrder) << c.length;
        for (int k = 8; k < 16; ++k) EXPECT_EQ(audioFilters()[k].order(), 32);
    }
}

TEST(AudioResiduals, EachSignalGetsTheKindThatFitsAndComesBackExactly) {
    const int n = 64;
    std::vector<int32_t> zero(n, 0), partner(n), follower(n), ramp(n), noise(n);
    std::mt19937 random(5);
    for (int i = 0; i < n; ++i) {
        // A cubic keeps its differences alive: even the third one is the constant -6, not zero.
        // Differencing follower on its own therefore stays costly, while follower minus partner is
        // a flat 5 whose first difference vanishes.
        partner[i] = 1000 + 37 * i * i - i * i * i;
        follower[i] = partner[i] + 5;
        ramp[i] = 4 * i;
        noise[i] = int32_t(random() % 2001) - 1000;
    }
    struct Case {
        const char* name;
        const std::vector<int32_t>& x;
        const std::vector<int32_t>& y;
        int kind;
    };
    // Where the partner is silent, subtracting it changes nothing, and the table still expects the
    // partner kinds 6 and 4. For a silent signal beside a busy partner it expects kind 0, where
    // the partner plays no part.
    const Case cases[] = {
        {"partner plus a constant", follower, partner, 5},
        {"ramp beside silence", ramp, zero, 6},  // its second difference vanishes soonest
        {"silence", zero, partner, 0},
        {"noise beside silence", noise, zero, 4},  // the sample itself beats any prediction
    };
    for (const Case& c : cases) {
        std::vector<int32_t> r(n), back(n);
        EXPECT_EQ(chooseResidual(c.x.data(), c.y.data(), n, r.data()), c.kind) << c.name;
        // Undoing needs the same partner samples that were given when the kind was chosen, so y is
        // passed again next to the residuals.
        undoResidual(c.kind, r.data(), c.y.data(), n, back.data());
        EXPECT_EQ(back, c.x) << c.name;
    }
}

TEST(AudioStream, MonoEightBitWithShortLastFrame) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(128 + 100 * std::sin(double(i) * 0.1));
    AudioStreamHeader h{32, 1, 8, 0};
    std::vector<uint8_t> stream = encodeWhole(data, h);
    ASSERT_GE(stream.size(), 4u);
    // The first four stream bytes hold the header in field order: frame size, channels, bits and
    // the last flag. The frame size 32 is stored as 1.
    EXPECT_EQ(stream[0], 1);
    EXPECT_EQ(stream[1], 1);
    EXPECT_EQ(stream[2], 8);
    EXPECT_EQ(stream[3], 0);
    Decoded d = decodeWhole(stream, {1000});
    EXPECT_EQ(d.bytes, data);
    // 1000 one-byte samples split into 31 full frames of 32, which is 992 bytes, and a last frame
    // of 8. The writer is called once for each frame.
    ASSERT_EQ(d.frameTakes.size(), 32u);
    EXPECT_EQ(d.frameTakes.back(), 8u);
}

TEST(AudioStream, StereoAndSegmentsRoundTrip) {
    struct Case {
        std::string name;
        int channels;
        int frameSize;
        std::vector<int32_t> lengths;
    };
    const std::vector<Case> cases = {
        {"stereo", 2, 4096, {}},
        {"three channels, odd length", 3, 128, {}},
        {"two segments", 2, 256, {10000, 30000}},
        {"empty segment", 1, 4096, {0, 4000}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = tone16(20000, c.channels, 7);
        // Three 16-bit channels take 6 bytes per sample step. Cutting 120000 bytes to 119997
        // leaves 3 bytes at the end: one whole sample and half of the next.
        if (c.name == "three channels, odd length") data.resize(data.size() - 3);
        std::vector<int32_t> lengths = c.lengths;
        if (lengths.empty()) lengths = {int32_t(data.size())};
        int64_t total = 0;
        for (int32_t l : lengths) total += l;
        // Trims the tone to the segment total, for example from 80000 to 40000 bytes for the two
        // segments, so that the comparison below covers exactly what was encoded.
        data.resize(size_t(total));
        AudioStreamHeader h{c.frameSize, c.channels, 16, 1};
        std::vector<uint8_t> stream = encodeWhole(data, h, lengths);
        // Guards against a coder that merely stores the samples: such a stream would still
        // round-trip but could not be a quarter smaller.
        EXPECT_LT(stream.size(), data.size() * 3 / 4) << c.name;
        EXPECT_EQ(decodeWhole(stream, lengths).bytes, data) << c.name;
    }
}

// Channel 1 built from channel 0: the partner kinds 4..7 predict it almost for free.
TEST(AudioStream, StereoPartnerKindsCodeTheSecondChannelCheaply) {
    struct Case {
        const char* name;
        int32_t (*fromLeft)(int32_t left, int i);
    };
    const Case cases[] = {
        {"identical channels", [](int32_t left, int) { return left; }},
        {"left plus a constant", [](int32_t left, int) { return left + 300; }},
        {"left plus a ramp", [](int32_t left, int i) { return left + (i % 4096) / 8; }},
    };
    std::vector<uint8_t> mono = tone16(40000, 1, 11);
    AudioStreamHeader monoHeader{4096, 1, 16, 1};
    size_t monoSize = encodeWhole(mono, monoHeader).size();
    for (const Case& c : cases) {
        std::vector<uint8_t> stereo;
        for (int i = 0; i < 40000; ++i) {
            // The bytes are joined as an int, so the cast to int16_t is what brings the sign back
            // before the value is widened again.
            int32_t left = int16_t(mono[2 * i] | mono[2 * i + 1] << 8);
            int16_t right = int16_t(std::clamp(c.fromLeft(left, i), -32768, 32767));
            stereo.insert(stereo.end(), {mono[2 * i], mono[2 * i + 1], uint8_t(right), uint8_t(right >> 8)});
        }
        std::vector<uint8_t> stream = encodeWhole(stereo, {4096, 2, 16, 1});
        // Allows the second channel at most a quarter of what the first costs alone. Coding both
        // channels independently would take about twice the mono size and fail here.
        EXPECT_LT(stream.size(), monoSize + monoSize / 4) << c.name;
        EXPECT_EQ(decodeWhole(stream, {int32_t(stereo.size())}).bytes, stereo) << c.name;
    }
}

TEST(AudioStream, SegmentAboveTheFilterSwitchRoundTrips) {
    std::vector<uint8_t> data = tone16(524290 / 2, 1, 3);
    // The shortest length that uses the longer filters. It is odd as well, so the last 16-bit
    // sample is cut in half and its single byte must survive.
    data.resize(524289);
    AudioStreamHeader h{4096, 1, 16, 1};
    std::vector<uint8_t> stream = encodeWhole(data, h);
    EXPECT_EQ(decodeWhole(stream, {int32_t(data.size())}).bytes, data);
}

TEST(AudioStream, WrongSampleWidthIsReportedWhenSamplesAreWritten) {
    std::vector<uint8_t> data = tone16(100, 1, 1);
    std::vector<uint8_t> stream = encodeWhole(data, {32, 1, 16, 1});
    // Byte 2 of the stream is the sample width, as the mono test shows. Changing it there leaves
    // the coded frames untouched.
    stream[2] = 12;
    try {
        decodeWhole(stream, {int32_t(data.size())});
        FAIL() << "12-bit samples accepted";
    } catch (const OrvikError& e) {
        EXPECT_STREQ(e.what(), "Wrong frame content");
    }
    // Bytes 0 and 1 are the frame size and the channel count; a zero in either must be refused
    // with an error.
    for (int field : {0, 1}) {
        std::vector<uint8_t> bad = encodeWhole(data, {32, 1, 16, 1});
        bad[size_t(field)] = 0;
        EXPECT_THROW(decodeWhole(bad, {int32_t(data.size())}), OrvikError) << field;
    }
}

TEST(AudioCodec, CorpusWavesRoundTripThroughTheCodec) {
    if (!haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    for (const char* name : {"audio-mono16.wav", "audio-stereo8.wav"}) {
        std::vector<uint8_t> file = readWholeFile(corpusFile(name));
        // The format found in the file's head goes into the global audioFormat before the codec is
        // reset. The span is capped at 262144 bytes, or at the file size if that is smaller.
        ASSERT_TRUE(readWaveFormat(std::span(file).first(std::min<size_t>(file.size(), 262144)), audioFormat));
        CodecGroup g;
        g.segmentCount = 1;
        g.segmentLength[0] = int32_t(file.size());
        Codec* codec = codecById(7);
        ASSERT_NE(codec, nullptr);
        codec->reset(g);
        EXPECT_EQ(g.streamMode[0], 0);
        std::vector<uint8_t> stream = codec->encodeBuffer(file, g);
        EXPECT_EQ(size_t(g.streamEnd[0]), stream.size());
        EXPECT_LT(stream.size(), file.size() * 9 / 10) << name;
        std::vector<uint8_t> back(file.size(), 0);
        codec->decodeBuffer(stream, back, g);
        EXPECT_EQ(back, file) << name;

        // Over paged stores the stream is the same and so is the file rebuilt from it.
        DiskFile sourceFile, streamFile, targetFile;
        for (DiskFile* f : {&sourceFile, &streamFile, &targetFile}) f->createTemp(tempFileRegistry);
        sourceFile.write(file.data(), file.size());
        std::vector<uint8_t> storeStream(stream.size()), storeBack(file.size());
        {
            // The stores work on the files declared above, so they live in an inner scope and are
            // destroyed first.
            PagedStore source(sourceFile), streams(streamFile), target(targetFile);
            CodecGroup sg = g;
            codec->encode(source, streams, sg);
            EXPECT_EQ(sg.streamEnd[0], g.streamEnd[0]);
            streams.readBlock(storeStream.data(), 0, int32_t(storeStream.size()));
            codec->decode(streams, target, sg);
            target.readBlock(storeBack.data(), 0, int32_t(storeBack.size()));
        }
        EXPECT_EQ(storeStream, stream) << name;
        EXPECT_EQ(storeBack, file) << name;
    }
}

// Flips and cuts of a valid stream: decoding fails with an error or fills the target, and
// never writes outside it (the writer asserts, ASan watches the rest).
TEST(AudioStream, DamagedStreamsNeverEscapeTheirBuffers) {
    std::vector<uint8_t> data = tone16(3000, 2, 9);
    const std::vector<uint8_t> stream = encodeWhole(data, {128, 2, 16, 1});
    std::mt19937 random(4242);
    int failures = 0;
    // Rounds cycle through three kinds of damage: one flipped bit, two flips, and a cut. The cut
    // keeps fewer bytes than the full stream and may leave none. A fixed seed repeats the same 300
    // cases on each run.
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = stream;
        if (round % 3 == 2) damaged.resize(random() % damaged.size());
        else
            for (int k = 0; k < 1 + round % 3; ++k) damaged[random() % damaged.size()] ^= uint8_t(1 << (random() % 8));
        try {
            decodeWhole(damaged, {int32_t(data.size())});
        } catch (const OrvikError&) {
            ++failures;
        }
    }
    // Not every damaged stream has to fail, because a flipped bit may simply decode to different
    // samples. The bound only asks that errors are really being raised.
    EXPECT_GT(failures, 50);
}

}  // namespace
