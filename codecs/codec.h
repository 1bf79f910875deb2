#pragma once
// The transform interface: a codec turns the bytes of one group of file segments into one
// or more byte streams and turns those streams back into exactly the same bytes.
#include <cstdint>
#include <span>
#include <vector>

class PagedStore;

// What detection found; also the index into the codec table.
enum class ContentType : uint8_t {
    Generic = 0,
    Dna = 1,
    Executable32 = 2,
    Executable16 = 3,
    Interleaved = 4,
    Text = 5,
    TextNoTricks = 6,
    Audio = 7,
    SmoothWords = 8,
    Reserved = 9,
};

// The id a codec stores in the archive for its groups.
enum class CodecId : uint8_t {
    Plain = 0,
    Dna = 1,
    Exe = 2,
    Exe16 = 3,
    Interleave = 4,
    Text = 5,
    PlainText = 6,
    Audio = 7,
    WordDelta = 8,
    Null = 9,
};

constexpr int maxGroupSegments = 255;  // segmentCount is one byte
constexpr int maxCodecStreams = 31;    // streamEnd holds one entry more than the streams
constexpr int maxCodecGroups = 256;

// One group: segments of one file coded together by one codec, and the streams it made.
struct CodecGroup {
    uint8_t segmentCount = 0;
    int32_t segmentOffset[256] = {};
    int32_t segmentAddress[256] = {};  // relative to the image base; only for address codecs
    int32_t segmentLength[256] = {};
    // Before encoding: the ContentType chosen by detection. After reading a group
    // header: the codec id stored in the archive.
    uint8_t codecId = 0;
    // For N > 0 streams, stream i is bytes streamEnd[i] .. streamEnd[i+1]-1 of the codec
    // output; for a single-stream codec (N = 0) streamEnd[0] is the output length.
    int32_t streamEnd[32] = {};
    uint8_t streamMode[32] = {};  // stream coding mode 0..4
    uint8_t streamTag[32] = {};   // data-type tag (preset number in orvik-exp)
};

// Codecs hold no state: one process-wide instance each (see codec_table.h), all working
// storage local to a call.
class Codec {
public:
    virtual ~Codec() = default;

    // Number of streams written; 0 means one stream whose length is streamEnd[0].
    virtual int streamCount() const = 0;
    // Stored in the archive as the group's codecId.
    virtual uint8_t id() const = 0;
    // Whether the group header carries segmentAddress.
    virtual bool usesSegmentAddresses() const = 0;
    // Reads the group's segments from source, writes the streams into output from
    // position 0 and fills streamEnd.
    virtual void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const = 0;
    // Reads the streams from source at the streamEnd positions and writes every segment
    // of the group into output at its segmentOffset. Damaged input ends with an error,
    // never with a read or write outside the streams and the segments.
    virtual void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const = 0;
    // Writes the default streamMode and streamTag values and sets separatorFlags; called
    // before encode and before decode.
    virtual void reset(CodecGroup& group) const = 0;

    // orvik-exp works on whole buffers in memory. encodeBuffer returns the streams laid
    // out as encode lays them into its store; decodeBuffer writes the segments into
    // output, which holds the whole file. The defaults run encode and decode over
    // scratch stores; a codec may code memory directly instead.
    virtual std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source,
                                              CodecGroup& group) const;
    virtual void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                              CodecGroup& group) const;
};
