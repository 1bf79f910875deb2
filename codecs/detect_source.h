#pragma once
// Where detection reads the file from: a paged store in orvik, memory in orvik-exp.
#include <cstdint>
#include <span>
#include <vector>

class PagedStore;

class DetectionSource {
public:
    virtual ~DetectionSource() = default;
    virtual uint32_t length() const = 0;
    // count bytes from position start; bytes past the end of the file read as zero.
    virtual std::vector<uint8_t> read(uint32_t start, uint32_t count) const = 0;
    // The whole file when it is already in memory, else nothing.
    virtual std::span<const uint8_t> inMemory() const { return {}; }
};

class MemoryDetectionSource final : public DetectionSource {
public:
    explicit MemoryDetectionSource(std::span<const uint8_t> file) : file_(file) {}
    uint32_t length() const override { return uint32_t(file_.size()); }
    std::vector<uint8_t> read(uint32_t start, uint32_t count) const override;
    std::span<const uint8_t> inMemory() const override { return file_; }

private:
    std::span<const uint8_t> file_;
};

// orvik reads the file through the store that the block writer encodes from.
class PagedDetectionSource final : public DetectionSource {
public:
    PagedDetectionSource(PagedStore& store, uint32_t length) : store_(store), length_(length) {}
    uint32_t length() const override { return length_; }
    std::vector<uint8_t> read(uint32_t start, uint32_t count) const override;

private:
    PagedStore& store_;
    uint32_t length_;
};
