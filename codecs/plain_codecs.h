#pragma once
// Single-stream codecs that copy the group's segments one after another; they differ only
// in the tag their reset gives the stream. NullCodec does nothing at all.
#include <cstdint>

#include "base/paged_store.h"
#include "codecs/codec.h"

// Shared by the plain-copy family: concatenates the segments on encode and spreads them
// back on decode.
class PlainCopyCodec : public Codec {
public:
    int streamCount() const override { return 0; }
    uint8_t id() const override { return static_cast<uint8_t>(codecId_); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void decode(PagedStore& source, PagedStore& output, CodecGroup& group) const override;
    void reset(CodecGroup& group) const override;
    std::vector<uint8_t> encodeBuffer(std::span<const uint8_t> source,
                                      CodecGroup& group) const override;
    void decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                      CodecGroup& group) const override;

protected:
    // orvikTag is the tag orvik stores; dataType picks the preset in orvik-exp.
    constexpr PlainCopyCodec(CodecId codecId, uint8_t orvikTag, uint8_t dataType)
        : codecId_(codecId), orvikTag_(orvikTag), dataType_(dataType) {}

private:
    CodecId codecId_;
    uint8_t orvikTag_;
    uint8_t dataType_;
};

class PlainCodec final : public PlainCopyCodec {
public:
    constexpr PlainCodec() : PlainCopyCodec(CodecId::Plain, 1, 0) {}
};

class DnaCodec final : public PlainCopyCodec {
public:
    constexpr DnaCodec() : PlainCopyCodec(CodecId::Dna, 2, 1) {}
};

class Exe16Codec final : public PlainCopyCodec {
public:
    constexpr Exe16Codec() : PlainCopyCodec(CodecId::Exe16, 3, 2) {}
};

class PlainTextCodec final : public PlainCopyCodec {
public:
    constexpr PlainTextCodec() : PlainCopyCodec(CodecId::PlainText, 0, 4) {}
};

// Never chosen by detection or a switch; reports two streams and touches nothing.
class NullCodec final : public Codec {
public:
    int streamCount() const override { return 2; }
    uint8_t id() const override { return static_cast<uint8_t>(CodecId::Null); }
    bool usesSegmentAddresses() const override { return false; }
    void encode(PagedStore&, PagedStore&, CodecGroup&) const override {}
    void decode(PagedStore&, PagedStore&, CodecGroup&) const override {}
    void reset(CodecGroup&) const override {}
};

// Sets the mode and tag of a single-stream codec's stream and clears the separator
// flags: orvikTag in orvik, the preset of dataType in orvik-exp.
void resetSingleStream(CodecGroup& group, uint8_t orvikTag, uint8_t dataType);

// Total length of the group's segments; raises an error for a negative segment or one
// that ends past 2^31 - 1, and for a total past 2^31 - 1.
int32_t groupInputLength(const CodecGroup& group);

// Checks before decoding a single-stream group: the stream holds exactly the group's
// bytes, and no more than available.
void checkSingleStream(const CodecGroup& group, int64_t available);

// Checks that every segment lies inside a buffer of targetSize bytes.
void checkSegmentsInside(const CodecGroup& group, size_t targetSize);

// Byte access for the transforms that are written once for both programs: over a paged
// store in orvik, over a memory buffer (bounds checked by the caller) in orvik-exp.
struct StoreBytes {
    PagedStore& store;
    uint8_t get(int64_t position) const { return store.readByte(int32_t(position)); }
    void put(int64_t position, uint8_t value) const { store.writeByte(int32_t(position), value); }
};

struct ConstBufferBytes {
    const uint8_t* data;
    uint8_t get(int64_t position) const { return data[position]; }
};

struct BufferBytes {
    uint8_t* data;
    uint8_t get(int64_t position) const { return data[position]; }
    void put(int64_t position, uint8_t value) const { data[position] = value; }
};
