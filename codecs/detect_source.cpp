#include "codecs/detect_source.h"

#include <algorithm>
#include <cstring>

#include "base/paged_store.h"

namespace {

// orvik reads the file through the store that the block writer encodes from.
class PagedDetectionSource final : public DetectionSource {
public:
    PagedDetectionSource(PagedStore& store, uint32_t length) : store_(store), length_(length) {}
    uint32_t length() const override { return length_; }
    std::vector<uint8_t> read(uint32_t start, uint32_t count) const override {
        std::vector<uint8_t> bytes(count, 0);
        if (start < length_) {
            uint32_t available = std::min(count, length_ - start);
            // A store reaches 2^31 - 1 bytes; the rest of a larger file reads as zero.
            int64_t end = std::min<int64_t>(int64_t(start) + available, INT32_MAX);
            if (end > start) store_.readBlock(bytes.data(), int32_t(start), int32_t(end - start));
        }
        return bytes;
    }

private:
    PagedStore& store_;
    uint32_t length_;
};

}  // namespace

std::vector<uint8_t> MemoryDetectionSource::read(uint32_t start, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0);
    if (start < file_.size()) {
        size_t available = std::min<size_t>(count, file_.size() - start);
        std::memcpy(bytes.data(), file_.data() + start, available);
    }
    return bytes;
}

std::string detectContent(PagedStore& store, uint32_t length, const DetectionSettings& options,
                          CodecTable& table) {
    return detectFrom(PagedDetectionSource(store, length), options, table);
}

std::string detectContentInMemory(std::span<const uint8_t> file,
                                  const DetectionSettings& options, CodecTable& table) {
    return detectFrom(MemoryDetectionSource(file), options, table);
}

