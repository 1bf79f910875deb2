/*
 * Turns PCM segments into one bit stream and back, frame by frame. Each frame is split into
 * channels; a channel is reduced to residuals against its own past or the channel before it,
 * passed through two adaptive filters and written as Rice codes, and decoding undoes these steps
 * in reverse. The filters carry state from sample to sample and are reset at each segment, so both
 * sides must visit segments, frames and channels in the same order. The codec methods connect this
 * to paged stores or memory buffers, with streamEnd[0] carrying the stream length from encoder to
 * decoder.
 */
#include "codecs/audio_codec.h"

#include <algorithm>
#include <cstring>

#include "codecs/codec_switches.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "codecs/audio_bit_stream.h"
#include "codecs/audio_residuals.h"
#include "codecs/audio_rice_coder.h"
#include "codecs/detect_content.h"
#include "codecs/sign_lms_filter.h"

constinit AudioCodec audioCodec;

namespace {

// Sizes the decoder's frame from an unchecked header byte: 12 gives 2 and 24 gives 4. writeTo then
// rejects every width but 8 and 16 before it stores anything.
int bytesPerSampleOf(int bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// One frame of all channels as the samples of each channel.
class FrameSamples {
public:
    FrameSamples(int frameSize, int channels)
        : frameSize(frameSize), channels(channels), samples(size_t(frameSize) * size_t(channels)) {}

    // Channels lie one after another, so with 4096 samples per frame channel 1 starts at index
    // 4096.
    int32_t* channel(int c) { return samples.data() + size_t(c) * size_t(frameSize); }

    // Separates interleaved samples: in 16-bit stereo, channel 1 starts at byte 2 and advances 4
    // bytes a sample. 8-bit samples stay unsigned, 0 to 255, while 16-bit ones are little endian
    // and sign extended, so the bytes FF FF become -1.
    void readFrom(const uint8_t* frame, int bytesPerSample) {
        for (int c = 0; c < channels; ++c) {
            int32_t* x = channel(c);
            const uint8_t* p = frame + c * bytesPerSample;
            int stride = channels * bytesPerSample;
            for (int i = 0; i < frameSize; ++i, p += stride)
                x[i] = bytesPerSample == 1 ? int32_t(p[0]) : int32_t(int16_t(p[0] | p[1] << 8));
        }
    }
    void writeTo(uint8_t* frame, int bitsPerSample) {
        if (bitsPerSample != 8 && bitsPerSample != 16) raiseError("Wrong frame content");
        int bytesPerSample = bitsPerSample / 8;
        for (int c = 0; c < channels; ++c) {
            const int32_t* x = channel(c);
            uint8_t* p = frame + c * bytesPerSample;
            int stride = channels * bytesPerSample;
            for (int i = 0; i < frameSize; ++i, p += stride) {
                // Only the low 8 or 16 bits are kept, so an out-of-range value from a damaged
                // stream wraps instead of failing.
                p[0] = uint8_t(x[i]);
                if (bytesPerSample == 2) p[1] = uint8_t(x[i] >> 8);
            }
        }
    }

private:
    int frameSize;
    int channels;
    std::vector<int32_t> samples;
};

// Codes one channel of one frame. work holds first the residuals and then the filter output in
// place, and the Rice parameter is chosen from the final values, which is why its three bits can
// be written only after filtering although they come first in the stream.
void encodeChannelFrame(const int32_t* x, const int32_t* partner, int n, int32_t* work,
                        AudioBitWriter& out) {
    int kind = chooseResidual(x, partner, n, work);
    SignLmsFilter* filters = audioFilters();
    SignLmsFilter& first = filters[kind];
    // Every residual kind has its own pair of filters, for example 3 and 11 for kind 3, so each
    // pair adapts only to residuals of its own kind.
    SignLmsFilter& second = filters[kind + 8];
    for (int i = 0; i < n; ++i) work[i] = second.encode(first.encode(work[i]));
    int k0 = AudioRiceCoder::startParameter(work, n);
    // Three bits hold 0 to 7, so k0 must lie in 5 to 12; 9 is stored as 4 and the decoder adds the
    // 5 back.
    out.put(uint32_t(k0 - 5), 3);
    out.put(uint32_t(kind), 3);
    AudioRiceCoder rice;
    rice.start(k0);
    for (int i = 0; i < n; ++i) rice.put(out, work[i]);
}

// partner must already hold the rebuilt samples of the previous channel, since undoResidual may
// add them back.
void decodeChannelFrame(AudioBitReader& in, const int32_t* partner, int n, int32_t* work, int32_t* x) {
    int k0 = int(in.get(3)) + 5;
    int kind = int(in.get(3));
    SignLmsFilter* filters = audioFilters();
    SignLmsFilter& first = filters[kind];
    SignLmsFilter& second = filters[kind + 8];
    AudioRiceCoder rice;
    rice.start(k0);
    // The filters are undone in the opposite order to encoding, second before first, and one
    // sample at a time so that their state follows the encoder's.
    for (int i = 0; i < n; ++i) work[i] = first.decode(second.decode(rice.get(in)));
    undoResidual(kind, work, partner, n, x);
}

}  // namespace

namespace {

void encodeFrames(const AudioStreamHeader& header, std::span<const int32_t> segmentLengths,
                  const AudioSegmentReader& read, AudioBitWriter& out) {
    // 4096 is stored as 128. The size must be a multiple of 32, or the decoder would rebuild a
    // smaller frame.
    out.put(uint32_t(header.frameSize / 32), 8);
    out.put(uint32_t(header.channels), 8);
    out.put(uint32_t(header.bitsPerSample), 8);
    out.put(uint32_t(header.wideSamples), 8);

    int n = header.frameSize;
    int bytesPerSample = header.bitsPerSample == 8 ? 1 : 2;
    int64_t frameBytes = int64_t(n) * header.channels * bytesPerSample;
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    FrameSamples samples(n, header.channels);
    std::vector<int32_t> silence(static_cast<size_t>(n), 0), work(static_cast<size_t>(n));
    for (size_t s = 0; s < segmentLengths.size(); ++s) {
        int64_t length = segmentLengths[s];
        // decodeAudioStream resets at the same point with the same length; a mismatch would make
        // the filters predict differently and spoil the rest of the segment.
        resetAudioFilters(length);
        for (int64_t position = 0; position < length; position += frameBytes) {
            // The last frame may be short. With 16384-byte frames a segment of 20000 bytes leaves
            // 3616 for the second, and the other 12768 are zeroed so that old data is not coded.
            // The decoder drops this padding.
            int64_t take = std::min(frameBytes, length - position);
            read(int(s), position, std::span(frame).first(size_t(take)));
            std::fill(frame.begin() + take, frame.end(), 0);
            samples.readFrom(frame.data(), bytesPerSample);
            for (int c = 0; c < header.channels; ++c) {
                // Channel 0 has no predecessor, so its partner is silence and subtracting it
                // leaves the samples unchanged.
                const int32_t* partner = c == 0 ? silence.data() : samples.channel(c - 1);
                encodeChannelFrame(samples.channel(c), partner, n, work.data(), out);
            }
        }
    }
}

}  // namespace

uint64_t encodeAudioStream(const AudioStreamHeader& header, std::span<const int32_t> segmentLengths,
                           const AudioSegmentReader& read, const AudioByteSink& sink) {
    AudioBitWriter out(sink);
    encodeFrames(header, segmentLengths, read, out);
    // With a sink set, finish pads the last byte and hands over what remains, so its returned
    // vector is empty. bytesWritten is read afterwards to count those bytes too.
    out.finish();
    return out.bytesWritten();
}

std::vector<uint8_t> encodeAudioStream(const AudioStreamHeader& header,
                                       std::span<const int32_t> segmentLengths,
                                       const AudioSegmentReader& read) {
    // Without a sink the writer collects the whole stream, which finish then returns.
    AudioBitWriter out;
    encodeFrames(header, segmentLengths, read, out);
    return out.finish();
}

void decodeAudioStream(std::span<const uint8_t> stream, std::span<const int32_t> segmentLengths,
                       const AudioSegmentWriter& write) {
    AudioBitReader in(stream);
    decodeAudioStream(in, segmentLengths, write);
}

void decodeAudioStream(AudioBitReader& in, std::span<const int32_t> segmentLengths,
                       const AudioSegmentWriter& write) {
    AudioStreamHeader header;
    // Each field is a single byte, so even a damaged header asks for at most 8160 samples, 255
    // channels and 4 bytes each, a frame of 8323200 bytes.
    header.frameSize = int(in.get(8)) * 32;
    header.channels = int(in.get(8));
    header.bitsPerSample = int(in.get(8));
    header.wideSamples = int(in.get(8));
    // A frame of no samples or no channels would never advance.
    if (header.frameSize == 0 || header.channels == 0) raiseError("Wrong frame content");

    int n = header.frameSize;
    int64_t frameBytes = int64_t(n) * header.channels * bytesPerSampleOf(header.bitsPerSample);
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    FrameSamples samples(n, header.channels);
    std::vector<int32_t> silence(static_cast<size_t>(n), 0), work(static_cast<size_t>(n));
    for (size_t s = 0; s < segmentLengths.size(); ++s) {
        int64_t length = segmentLengths[s];
        resetAudioFilters(length);
        for (int64_t position = 0; position < length; position += frameBytes) {
            // Channels are rebuilt in ascending order because each may need the one before it. A
            // frame is decoded in full even when the segment ends inside it.
            for (int c = 0; c < header.channels; ++c) {
                const int32_t* partner = c == 0 ? silence.data() : samples.channel(c - 1);
                decodeChannelFrame(in, partner, n, work.data(), samples.channel(c));
            }
            samples.writeTo(frame.data(), header.bitsPerSample);
            // Cuts off the encoder's zero padding, so nothing is written past the segment's
            // length.
            int64_t take = std::min(frameBytes, length - position);
            write(int(s), position, std::span<const uint8_t>(frame).first(size_t(take)));
        }
    }
}

AudioStreamHeader currentAudioHeader() {
    AudioStreamHeader h;
    // Rounds down to a multiple of 32 before limiting: 1000 becomes 992, 10 becomes 0 and then 32,
    // and 5000 becomes 4992 and then 4096.
    h.frameSize = std::clamp(codecSwitches.frameSize / 32 * 32, 32, 4096);
    h.channels = audioFormat.channels;
    h.bitsPerSample = audioFormat.bitsPerSample;
    h.wideSamples = audioFormat.wideSamples;
    return h;
}

void AudioCodec::reset(CodecGroup& group) const {
    group.streamMode[0] = 0;
    group.streamTag[0] = 0;
    setSeparatorFlags(0);
}

namespace {

// Rejects negative offsets and lengths only; encodeBuffer and decodeBuffer compare the end of each
// segment with their buffer themselves.
std::vector<int32_t> segmentLengthsOf(const CodecGroup& group) {
    std::vector<int32_t> lengths;
    for (int i = 0; i < group.segmentCount; ++i) {
        if (group.segmentOffset[i] < 0 || group.segmentLength[i] < 0)
            raiseError("damaged archive: group segment outside the file");
        lengths.push_back(group.segmentLength[i]);
    }
    return lengths;
}

// readFrom handles just these two widths, and the channel count has to fit its one header byte.
void checkEncodable(const AudioStreamHeader& h) {
    if ((h.bitsPerSample != 8 && h.bitsPerSample != 16) || h.channels < 1 || h.channels > 255)
        raiseError("Wrong frame content");
}

}  // namespace

void AudioCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    AudioStreamHeader header = currentAudioHeader();
    checkEncodable(header);
    int64_t written = 0;
    auto read = [&](int s, int64_t position, std::span<uint8_t> to) {
        source.readBlock(to.data(), int32_t(group.segmentOffset[s] + position), int32_t(to.size()));
    };
    auto out = [&](std::span<const uint8_t> bytes) {
        // written is also the next output address, which is 32-bit, so the limit is tested before
        // the bytes are stored.
        if (written + int64_t(bytes.size()) > INT32_MAX) raiseError("audio stream too large");
        output.writeBlock(bytes.data(), int32_t(written), int32_t(bytes.size()));
        written += int64_t(bytes.size());
    };
    encodeAudioStream(header, segmentLengthsOf(group), read, out);
    group.streamEnd[0] = int32_t(written);
}

void AudioCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    if (group.streamEnd[0] < 0) raiseError("damaged archive: bad stream ends");
    int32_t consumed = 0;
    // Offers the reader no byte beyond streamEnd[0]. A stream of 70000 bytes arrives as 65536,
    // then 4464, then 0, which the reader reports as running out of bits.
    AudioBitReader in([&](std::span<uint8_t> piece) {
        int32_t take = int32_t(std::min<int64_t>(int64_t(piece.size()), group.streamEnd[0] - consumed));
        source.readBlock(piece.data(), consumed, take);
        consumed += take;
        return size_t(take);
    });
    decodeAudioStream(in, segmentLengthsOf(group),
                      [&](int s, int64_t position, std::span<const uint8_t> from) {
                          output.writeBlock(from.data(), int32_t(group.segmentOffset[s] + position),
                                            int32_t(from.size()));
                      });
}

std::vector<uint8_t> AudioCodec::encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const {
    AudioStreamHeader header = currentAudioHeader();
    checkEncodable(header);
    std::vector<int32_t> lengths = segmentLengthsOf(group);
    // The sum is made in 64 bits, since two large 32-bit values could overflow and pass the test.
    // The memcpy below relies on this check.
    for (int i = 0; i < group.segmentCount; ++i)
        if (int64_t(group.segmentOffset[i]) + group.segmentLength[i] > int64_t(source.size()))
            raiseError("damaged archive: group segment outside the file");
    std::vector<uint8_t> stream =
        encodeAudioStream(header, lengths, [&](int s, int64_t position, std::span<uint8_t> to) {
            std::memcpy(to.data(), source.data() + group.segmentOffset[s] + position, to.size());
        });
    group.streamEnd[0] = int32_t(stream.size());
    return stream;
}

void AudioCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                              CodecGroup& group) const {
    // All segments and the stream end are checked before decoding starts, so the copies below stay
    // inside output and a bad group fails before any byte is changed.
    std::vector<int32_t> lengths = segmentLengthsOf(group);
    for (int i = 0; i < group.segmentCount; ++i)
        if (int64_t(group.segmentOffset[i]) + group.segmentLength[i] > int64_t(output.size()))
            raiseError("damaged archive: group segment outside the file");
    if (group.streamEnd[0] < 0 || size_t(group.streamEnd[0]) > streams.size())
        raiseError("damaged archive: bad stream ends");
    decodeAudioStream(streams.first(size_t(group.streamEnd[0])), lengths,
                      [&](int s, int64_t position, std::span<const uint8_t> from) {
                          std::memcpy(output.data() + group.segmentOffset[s] + position, from.data(),
                                      from.size());
                      });
}
