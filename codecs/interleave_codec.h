#pragma once
// InterleaveCodec (id 4): records of a fixed step are regrouped column by column, all
// first bytes, then all second bytes, and so on. The step is bits 16..31 of codecParams.
#include "codecs/codec.h"

class InterleaveCodec final : public Codec {
public:
    int streamCount() const override { return 0; }
    uint8_t id() const override { return static_cast<uint8_t>(CodecId::Interleave); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
    std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source,
                                      CodecGroup& group) const override;
    void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                      CodecGroup& group) const override;
};

// The step the codec uses for the current codecParams; a step of 0 (a damaged block)
// raises an error.
unsigned interleaveStep();
