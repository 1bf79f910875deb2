/*
 * Declares a codec without fields of its own: both encode methods leave the stream boundaries in
 * the CodecGroup and both decode methods cut their input by them, so the group carries that state
 * from one to the other.
 */
#pragma once
// ExeCodec: 32-bit x86 code split into 26 streams of instruction fields.
#include <cstdint>

#include "codecs/codec.h"

class ExeCodec final : public Codec {
public:
    int streamCount() const override;
    uint8_t id() const override { return static_cast<uint8_t>(CodecId::Exe); }
    bool usesSegmentAddresses() const override { return true; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
    std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const override;
    void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                      CodecGroup& group) const override;
};
