#pragma once
// 32-bit range coder with a 64-bit low end. Bits 63..32 of `low` hold the four pending
// output bytes a carry may still raise; when they are all 0xFF the range is cut to 255 so
// that no later carry can reach them. Each engine holds its own coder, bound to one stream at a time.
#include <cstddef>
#include <cstdint>

class DiskFile;

class RangeCoder {
public:
    uint64_t low = 0;            // low end of the interval; bits 63..32 are the pending bytes
    uint32_t range = 0xFFFFFFFF; // width of the interval, at least 2^24 between steps
    uint32_t code = 0;           // decoding side: the input's offset from low
    uint32_t unit = 0;           // range / total of the frequency step in progress
    // The symbol the encoding hooks answer for: a decision is yes when its candidate equals it.
    int symbol = 0;

    // Starts a stream on `stream` (either side); nothing of an earlier stream carries over.
    void bind(DiskFile& stream);
    // Decoding side: reads the first eight bytes.
    void startDecoding();
    // Encoding side: writes the eight final bytes and flushes them to the file.
    void finishEncoding();
    // Decoding side: input is read ahead in blocks; this puts the file position just after
    // the last byte the decoder consumed, where the encoder's output ended.
    void finishDecoding();

    // Coding hooks: the encoding pair answers from `symbol` and writes; the decoding pair
    // answers from the input. Virtual symbols use the encoding pair with `dryRun` on both sides.
    void useEncodingHooks() { modes &= uint8_t(~kDecoding); }
    void useDecodingHooks() { modes |= kDecoding; }
    bool usingDecodingHooks() const { return modes & kDecoding; }
    // While set, encoding steps do nothing (virtual symbols walk the model without output).
    void setDryRun(bool on) { modes = uint8_t(on ? modes | kDryRun : modes & ~kDryRun); }
    bool dryRun() const { return modes & kDryRun; }

    // Yes/no decision with threshold t (1 <= t <= 2^shift): yes is [0, t) of 2^shift, no is
    // [t, 2^shift). Encoding answers yes when candidate equals `symbol`; decoding reads the
    // answer from the input (candidate unused).
    bool codeDecision(uint32_t t, uint32_t shift, int candidate) {
        const uint32_t u = range >> shift;
        const uint32_t cut = t * u;
        bool yes;
        // One test tells the common case, encoding for real, from both others.
        const uint8_t m = modes;
        if (m == 0) {
            yes = candidate == symbol;
        } else if (m & kDecoding) {
            yes = code < cut;
            if (!yes) code -= cut;
        } else {
            return candidate == symbol;
        }
        if (yes) {
            if (t < (1u << shift)) range = cut;
        } else {
            low += cut;
            range -= cut;
        }
        if (range < (1u << 24)) {
            if (m & kDecoding)
                normaliseDecoder();
            else
                normaliseEncoder();
        }
        return yes;
    }

    // Frequency intervals [cum, cum + freq) against an arbitrary total (no remainder rule).
    void encodeFreq(uint32_t cum, uint32_t freq, uint32_t total);
    // Decoding side: the position of the next interval in [0, total), then the interval it
    // lies in.
    uint32_t decodeFreqTarget(uint32_t total);
    void decodeFreqUpdate(uint32_t cum, uint32_t freq);
    // Two outcomes with frequencies f0, f1: returns 0 for the first, 1 for the second.
    int decodeFreqPair(uint32_t f0, uint32_t f1) {
        const int outcome = decodeFreqTarget(f0 + f1) >= f0;
        decodeFreqUpdate(outcome ? f0 : 0, outcome ? f1 : f0);
        return outcome;
    }

    // Bytes moved through the stream since `bind` (written or consumed).
    uint64_t bytesMoved() const { return moved; }

private:
    void normaliseEncoder();
    void normaliseDecoder();

    void putByte(uint8_t b) {
        if (outFill == kBufferSize) flushOutput();
        buffer[outFill++] = b;
        ++moved;
    }
    uint8_t getByte() {
        if (inPos == inFill) refillInput();
        ++moved;
        return buffer[inPos++];
    }
    void readByte() { code = (code << 8) | getByte(); }
    void flushOutput();
    void refillInput();

    static constexpr size_t kBufferSize = 1 << 16;
    DiskFile* stream = nullptr;
    static constexpr uint8_t kDryRun = 1, kDecoding = 2;
    uint8_t modes = 0;  // kDryRun | kDecoding
    uint64_t moved = 0;
    uint64_t startPosition = 0;
    size_t outFill = 0;
    size_t inPos = 0;
    size_t inFill = 0;
    uint8_t buffer[kBufferSize];
};
