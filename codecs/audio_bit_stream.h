#pragma once
// Bit strings written least significant bit first into consecutive bytes, as the audio
// stream stores them; the last byte is padded with zero bits.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.h"

// Hands finished bytes to the writer's owner.
using AudioByteSink = std::function<void(std::span<const uint8_t>)>;
// Fills up to the span's size with the next stream bytes; returns how many (0 at the end).
using AudioByteSource = std::function<size_t(std::span<uint8_t>)>;

class AudioBitWriter {
public:
    // Without a sink the bytes collect until finish hands them over.
    AudioBitWriter() = default;
    explicit AudioBitWriter(AudioByteSink sink) : sink(std::move(sink)) {}

    // n = 0..32 low bits of value.
    void put(uint32_t value, int n) {
        if (n == 0) return;
        uint64_t bits = n == 32 ? value : value & ((uint32_t(1) << n) - 1);
        pending |= bits << pendingBits;
        pendingBits += n;
        while (pendingBits >= 8) {
            bytes.push_back(uint8_t(pending));
            pending >>= 8;
            pendingBits -= 8;
        }
        if (sink && bytes.size() >= flushSize) flush();
    }
    void putZeros(uint64_t n) {
        for (; n >= 32; n -= 32) put(0, 32);
        put(0, int(n));
    }
    // Pads the last partial byte; returns the bytes not given to the sink.
    std::vector<uint8_t> finish() {
        if (pendingBits > 0) bytes.push_back(uint8_t(pending));
        pending = 0;
        pendingBits = 0;
        if (sink) flush();
        return std::move(bytes);
    }
    uint64_t bytesWritten() const { return flushed + bytes.size(); }

private:
    static constexpr size_t flushSize = 1 << 16;

    void flush() {
        sink(bytes);
        flushed += bytes.size();
        bytes.clear();
    }

    AudioByteSink sink;
    uint64_t flushed = 0;
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    int pendingBits = 0;
};

class AudioBitReader {
public:
    explicit AudioBitReader(std::span<const uint8_t> whole) : bytes(whole) {}
    // Reads the stream in pieces as it goes.
    explicit AudioBitReader(AudioByteSource source) : source(std::move(source)), piece(1 << 16) {}

    // n = 0..32 bits; reading past the end of the stream is an error.
    uint32_t get(int n) {
        while (pendingBits < n) {
            if (next >= bytes.size()) refill();
            pending |= uint64_t(bytes[next++]) << pendingBits;
            pendingBits += 8;
        }
        uint32_t value = n == 32 ? uint32_t(pending) : uint32_t(pending & ((uint64_t(1) << n) - 1));
        pending >>= n;
        pendingBits -= n;
        return value;
    }
    // Counts zero bits up to and including the next 1 bit; returns the count of zeros.
    uint64_t getUnary() {
        uint64_t zeros = 0;
        for (;;) {
            if (pendingBits == 0) {
                if (next >= bytes.size()) refill();
                pending = bytes[next++];
                pendingBits = 8;
            }
            if (pending != 0) {
                int z = __builtin_ctzll(pending);
                zeros += uint64_t(z);
                pending >>= z + 1;
                pendingBits -= z + 1;
                return zeros;
            }
            zeros += uint64_t(pendingBits);
            pending = 0;
            pendingBits = 0;
        }
    }

private:
    void refill() {
        size_t got = source ? source(piece) : 0;
        if (got == 0) raiseError("damaged audio stream: bits run out");
        bytes = std::span<const uint8_t>(piece).first(got);
        next = 0;
    }

    AudioByteSource source;
    std::vector<uint8_t> piece;
    std::span<const uint8_t> bytes;
    size_t next = 0;
    uint64_t pending = 0;
    int pendingBits = 0;
};
