#pragma once
// Forward reading of an archive's directory through a small buffer: entries are a few dozen
// bytes apart, so one system call serves many of them, and a jump over a block refills the
// buffer at the next chunk without reading what it passes over.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/disk_file.h"
#include "base/error.h"

class ReadAhead {
public:
    // One page: several entries of small members, little waste after a large block.
    static constexpr size_t capacity = 4096;

    ReadAhead(DiskFile& file, int64_t position) : file_(file), position_(position) {}

    int64_t position() const { return position_; }

    // Strict: fewer bytes than asked raise "Cannot read data from file".
    void read(void* out, size_t count) {
        if (peek(out, count) != count) raiseError("Cannot read data from file");
        position_ += static_cast<int64_t>(count);
    }

    // Copies up to count (at most capacity) bytes from the position without moving it;
    // returns how many the file still had.
    size_t peek(void* out, size_t count) {
        if (count > capacity) count = capacity;
        if (position_ < bufferStart_ || position_ + static_cast<int64_t>(count) > bufferStart_ + bufferFill_) refill();
        int64_t offset = position_ - bufferStart_;
        size_t available = bufferFill_ > offset ? static_cast<size_t>(bufferFill_ - offset) : 0;
        size_t got = count < available ? count : available;
        std::memcpy(out, buffer_ + offset, got);
        return got;
    }

    void skip(int64_t count) { position_ += count; }

private:
    void refill() {
        file_.seek(position_);
        file_.readSome(buffer_, capacity);
        bufferStart_ = position_;
        bufferFill_ = file_.lastCount;
    }

    DiskFile& file_;
    int64_t position_;
    int64_t bufferStart_ = 0;
    int64_t bufferFill_ = 0;
    unsigned char buffer_[capacity];
};
