#pragma once
// AudioCodec (id 7): PCM wave data predicted sample by sample, the prediction errors
// written as adaptive Rice codes into one bit stream that the stream coder stores as is.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "codecs/audio_bit_stream.h"
#include "codecs/codec.h"

// Stream header: frame length / 32, channels, bits per sample, wide samples (one byte
// each); the frames follow.
struct AudioStreamHeader {
    int frameSize = 4096;  // samples per channel in a frame, a multiple of 32
    int channels = 1;
    int bitsPerSample = 16;
    int wideSamples = 1;
};

// Reads `length` bytes of segment `segment` from `position` into `to`.
using AudioSegmentReader = std::function<void(int segment, int64_t position, std::span<uint8_t> to)>;
// Writes bytes of segment `segment` at `position`.
using AudioSegmentWriter =
    std::function<void(int segment, int64_t position, std::span<const uint8_t> from)>;

// Codes the segments into a bit stream handed to `out` in pieces; returns its length.
uint64_t encodeAudioStream(const AudioStreamHeader& header, std::span<const int32_t> segmentLengths,
                           const AudioSegmentReader& read, const AudioByteSink& out);
std::vector<uint8_t> encodeAudioStream(const AudioStreamHeader& header,
                                       std::span<const int32_t> segmentLengths,
                                       const AudioSegmentReader& read);
// Damaged streams end with an error; nothing is written outside the segments.
void decodeAudioStream(AudioBitReader& in, std::span<const int32_t> segmentLengths,
                       const AudioSegmentWriter& write);
void decodeAudioStream(std::span<const uint8_t> stream, std::span<const int32_t> segmentLengths,
                       const AudioSegmentWriter& write);

// The header the encoder uses for the current file: detection's format and the frame
// size switch.
AudioStreamHeader currentAudioHeader();

class AudioCodec final : public Codec {
public:
    int streamCount() const override { return 0; }
    uint8_t id() const override { return uint8_t(CodecId::Audio); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
    std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source,
                                      CodecGroup& group) const override;
    void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                      CodecGroup& group) const override;
};

// The process-wide instance that codecById hands out for id 7.
extern AudioCodec audioCodec;
