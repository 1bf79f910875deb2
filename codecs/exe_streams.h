#pragma once
// The 26 byte streams of the x86 split: growable arrays while encoding, bounded cursors
// while decoding. A cursor that runs past its stream means the streams are damaged.
#include <array>
#include <cstdint>
#include <vector>

#include "codecs/exe_tables.h"

using ExeStreams = std::array<std::vector<uint8_t>, exeStreamCount>;

[[noreturn]] void raiseDamagedExeStreams();

class ExeStreamCursor {
public:
    ExeStreamCursor() = default;
    ExeStreamCursor(const uint8_t* begin, const uint8_t* end) : pos_(begin), end_(end) {}

    uint8_t next() {
        if (pos_ == end_) raiseDamagedExeStreams();
        return *pos_++;
    }
    // Hands out count bytes at once (a data block); raises when fewer are left.
    const uint8_t* take(size_t count) {
        if (size_t(end_ - pos_) < count) raiseDamagedExeStreams();
        const uint8_t* start = pos_;
        pos_ += count;
        return start;
    }
    bool atEnd() const { return pos_ == end_; }

private:
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
};

using ExeStreamCursors = std::array<ExeStreamCursor, exeStreamCount>;
