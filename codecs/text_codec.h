#pragma once
// TextCodec (id 5): English or Russian text as three streams, the transformed text, the
// range-coded line-end flags and the TextHeader.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/codec.h"

// How one text is coded: the code page from codecParams, the line-end switch, and the
// rules of orvik or of orvik-exp.
struct TextCodingOptions {
    unsigned codePage = 0;
    bool eolnCoder = true;
    bool orvikExpRules = false;
};

// The options of the running program for the current file.
TextCodingOptions currentTextOptions();

// Codes `text` into the three streams laid out one after another; fills streamEnd[0..3].
std::vector<uint8_t> encodeTextStreams(std::span<const uint8_t> text, const TextCodingOptions& options,
                                       CodecGroup& group);
// Rebuilds the text of textLength bytes from streams laid out as group.streamEnd says.
// Damaged streams end with an error.
std::vector<uint8_t> decodeTextStreams(std::span<const uint8_t> streams, const CodecGroup& group,
                                       const TextCodingOptions& options, size_t textLength);

// orvik transforms texts up to this many bytes in memory and larger ones through scratch
// stores, so that a large text is never held whole; both ways give the same streams.
extern int64_t textMemoryLimit;

// The line "eoln coder DISABLED\n" after an encode that kept the line ends, else empty;
// cleared by the call. The add operation prints it with verbose output.
std::string takeTextCodecNotice();

class TextCodec final : public Codec {
public:
    int streamCount() const override { return 3; }
    uint8_t id() const override { return uint8_t(CodecId::Text); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
    std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source,
                                      CodecGroup& group) const override;
    void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                      CodecGroup& group) const override;
};

// The process-wide instance that codecById hands out for id 5.
extern TextCodec textCodec;
