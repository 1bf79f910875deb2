#pragma once
// WordDeltaCodec (id 8, orvik only): slowly changing little-endian 16-bit words become
// their differences, high bytes in one plane and low bytes in the next.
#include "codecs/codec.h"

class WordDeltaCodec final : public Codec {
public:
    int streamCount() const override { return 0; }
    uint8_t id() const override { return static_cast<uint8_t>(CodecId::WordDelta); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
};
