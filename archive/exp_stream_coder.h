#pragma once
// Coding of one codec stream of orvik-exp with the PPM* engine: the same five modes and
// record rules as orvik's stream coder, over memory. Every byte is coded and then appended
// to the engine; a record's virtual symbol is coded in a dry run and appended, the virtual
// space of mode 1 only appended. Encoder and decoder feed the engine the same symbols.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/disk_file.h"
#include "base/progress_bar.h"
#include "codecs/codec_table.h"
#include "ppmii/range_coder.h"
#include "ppmii/stream_records.h"

// The values a stream is coded with, from the block header and the group.
struct ExpStreamSettings {
    int windowLog = 22;
    int scanDepth = 32;
    uint8_t mode = 1;  // 1..4; any value but 0, 2, 3 and 4 codes as mode 1
    uint8_t tag = 0;   // preset number
};

// The symbol that opens each record of modes 2, 3 (143) and 4 (0x40) in orvik-exp.
constexpr uint8_t expRecordSymbol(uint8_t mode) { return mode == 4 ? 0x40 : 0x8F; }
// Appended, never coded, after a separator byte in mode 1.
constexpr uint8_t expVirtualSpace = 0x20;

// One modelled stream (mode 1..4) into or out of a file; mode 0 never comes here.
// Virtual per stream, so the block layout needs no engine; nothing virtual per byte.
class ExpStreamCoder {
public:
    virtual ~ExpStreamCoder() = default;
    // Appends the coded bytes[0..length) to out.
    virtual void encode(const uint8_t* bytes, int32_t length, const ExpStreamSettings& stream,
                        DiskFile& out, ProgressBar& progress) = 0;
    // Reads what encode wrote from in, which is left just after it, into bytes[0..length).
    virtual void decode(uint8_t* bytes, int32_t length, const ExpStreamSettings& stream, DiskFile& in,
                        ProgressBar& progress) = 0;
};

// The stream coder over an engine with start(windowLog, length, scanDepth, tag),
// encodeSymbol(coder, b), decodeSymbol(coder), append(b) and release().
template <class Engine>
class EngineStreamCoder final : public ExpStreamCoder {
public:
    EngineStreamCoder() = default;

    Engine engine;

    void encode(const uint8_t* bytes, int32_t length, const ExpStreamSettings& stream, DiskFile& out,
                ProgressBar& progress) override {
        if (length <= 0) return;
        coder.bind(out);
        engine.start(stream.windowLog, length, stream.scanDepth, stream.tag);
        if (!isRecordMode(stream.mode)) {
            for (int32_t i = 0; i < length; ++i) {
                const uint8_t b = bytes[i];
                engine.encodeSymbol(coder, b);
                engine.append(b);
                if (separatorFlags[b]) engine.append(expVirtualSpace);
                progress.tick();
            }
        } else {
            const uint8_t opener = expRecordSymbol(stream.mode);
            // A record cut short by the stream's end is coded as far as it goes, on both sides.
            for (int32_t i = 0; i < length;) {
                walkRecordSymbol(opener);
                const int32_t last = std::min(length, i + recordLength(stream.mode, bytes[i]));
                for (; i < last; ++i) {
                    engine.encodeSymbol(coder, bytes[i]);
                    engine.append(bytes[i]);
                    progress.tick();
                }
            }
        }
        engine.release();
        coder.finishEncoding();
    }

    void decode(uint8_t* bytes, int32_t length, const ExpStreamSettings& stream, DiskFile& in,
                ProgressBar& progress) override {
        if (length <= 0) return;
        coder.bind(in);
        coder.useDecodingHooks();
        coder.startDecoding();
        engine.start(stream.windowLog, length, stream.scanDepth, stream.tag);
        if (!isRecordMode(stream.mode)) {
            for (int32_t i = 0; i < length; ++i) {
                const uint8_t b = engine.decodeSymbol(coder);
                engine.append(b);
                if (separatorFlags[b]) engine.append(expVirtualSpace);
                bytes[i] = b;
                progress.tick();
            }
        } else {
            const uint8_t opener = expRecordSymbol(stream.mode);
            for (int32_t i = 0; i < length;) {
                coder.useEncodingHooks();
                walkRecordSymbol(opener);
                coder.useDecodingHooks();
                const uint8_t first = engine.decodeSymbol(coder);
                engine.append(first);
                bytes[i] = first;
                progress.tick();
                const int32_t last = std::min(length, i + recordLength(stream.mode, first));
                for (++i; i < last; ++i) {
                    const uint8_t b = engine.decodeSymbol(coder);
                    engine.append(b);
                    bytes[i] = b;
                    progress.tick();
                }
            }
        }
        engine.release();
        coder.useEncodingHooks();
        coder.finishDecoding();
    }

private:
    // The engine walks and updates for the record symbol exactly as when encoding; the
    // coder writes and reads nothing meanwhile.
    void walkRecordSymbol(uint8_t symbol) {
        coder.setDryRun(true);
        engine.encodeSymbol(coder, symbol);
        coder.setDryRun(false);
        engine.append(symbol);
    }

    std::unique_ptr<RangeCoder> coderObject = std::make_unique<RangeCoder>();  // 64 KiB buffer
    RangeCoder& coder = *coderObject;
};
