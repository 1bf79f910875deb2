#include "ppmii/range_coder.h"

#include "base/disk_file.h"
#include "base/error.h"

void RangeCoder::bind(DiskFile& file) {
    setDryRun(false);
    low = 0;
    range = 0xFFFFFFFF;
    code = 0;
    stream = &file;
    moved = 0;
    outFill = inPos = inFill = 0;
    startPosition = uint64_t(file.tell());
}

void RangeCoder::startDecoding() {
    for (int i = 0; i < 8; ++i) readByte();
}

void RangeCoder::finishEncoding() {
    for (int i = 0; i < 8; ++i) {
        putByte(uint8_t(low >> 56));
        low <<= 8;
    }
    flushOutput();
    stream->flush();
}

void RangeCoder::finishDecoding() {
    stream->seek(int64_t(startPosition + moved));
    inPos = inFill = 0;
}

void RangeCoder::flushOutput() {
    if (outFill) stream->write(buffer, outFill);
    outFill = 0;
}

void RangeCoder::refillInput() {
    stream->readSome(buffer, kBufferSize);
    inFill = stream->lastCount;
    inPos = 0;
    // Past the end of the stream's file: the data is damaged or cut short.
    if (inFill == 0) raiseError("Cannot read data from file");
}

// Writes the top one to three bytes of `low` as the range needs, and cuts the range when
// the four pending bytes are all 0xFF so that no later carry can reach them.
void RangeCoder::normaliseEncoder() {
    do {
        putByte(uint8_t(low >> 56));
        if (range >= (1u << 16)) {
            range <<= 8;
            low <<= 8;
        } else {
            putByte(uint8_t(low >> 48));
            if (range >= (1u << 8)) {
                range <<= 16;
                low <<= 16;
            } else {
                putByte(uint8_t(low >> 40));
                range <<= 24;
                low <<= 24;
            }
        }
        if ((low >> 32) != 0xFFFFFFFF) return;
        range = 255;
    } while (true);
}

// The decoder keeps its own copy of the encoder's `low` and applies the encoder's test,
// so it cuts exactly where the encoder did, even when a later carry changed the bytes.
void RangeCoder::normaliseDecoder() {
    do {
        readByte();
        if (range >= (1u << 16)) {
            range <<= 8;
            low <<= 8;
        } else {
            readByte();
            if (range >= (1u << 8)) {
                range <<= 16;
                low <<= 16;
            } else {
                readByte();
                range <<= 24;
                low <<= 24;
            }
        }
        if ((low >> 32) != 0xFFFFFFFF) return;
        range = 255;
    } while (true);
}

void RangeCoder::encodeFreq(uint32_t cum, uint32_t freq, uint32_t total) {
    if (dryRun()) return;
    unit = range / total;
    low += uint64_t(cum) * unit;
    range = freq * unit;
    if (range < (1u << 24)) normaliseEncoder();
}

uint32_t RangeCoder::decodeFreqTarget(uint32_t total) {
    unit = range / total;
    return code / unit;
}

void RangeCoder::decodeFreqUpdate(uint32_t cum, uint32_t freq) {
    code -= cum * unit;
    low += uint64_t(cum) * unit;
    range = freq * unit;
    if (range < (1u << 24)) normaliseDecoder();
}
