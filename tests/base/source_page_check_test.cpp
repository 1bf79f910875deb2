// The source check of a file being compressed: its CRC-32 is the one of the bytes the
// store read, whatever order the pages came in, and a page that reads back different
// after it left the cache fails the file.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/source_page_check.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

constexpr int32_t page = PagedStore::pageSize;

struct WatchedSource {
    explicit WatchedSource(const std::vector<uint8_t>& content) : check(content.size(), "watched.bin") {
        char name[platform::tempNameSize];
        if (!file.createUniqueIn(dir.path().c_str(), name)) throw std::runtime_error("no scratch file");
        path = name;
        file.write(content.data(), content.size());
        store = std::make_unique<PagedStore>(file);
        store->observer = &check;
    }
    ScratchDir dir;
    std::filesystem::path path;
    DiskFile file;
    SourcePageCheck check;
    std::unique_ptr<PagedStore> store;
};

std::vector<uint8_t> content(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 11));
    return bytes;
}

TEST(SourcePageCheckTest, CrcIsTheFilesWhateverTheOrderOfReading) {
    // More pages than the cache holds, the last one partly filled.
    std::vector<uint8_t> bytes = content(size_t(40) * page + 123);
    WatchedSource source(bytes);
    for (int32_t p : {39, 0, 40, 5, 6, 38, 1})
        source.store->readByte(p * page);
    EXPECT_EQ(source.check.crc32(*source.store), crc32Of(bytes.data(), bytes.size()));
}

TEST(SourcePageCheckTest, PageThatReadsBackDifferentFailsTheFile) {
    std::vector<uint8_t> bytes = content(size_t(40) * page);
    WatchedSource source(bytes);
    for (int32_t p = 0; p < 40; ++p) source.store->readByte(p * page);
    // Page 0 has left the cache; the file changes under it before it is read again.
    source.file.seek(10);
    source.file.writeByte(uint8_t(bytes[10] ^ 1));
    try {
        source.store->readByte(0);
        FAIL() << "a changed page was taken";
    } catch (const SourceFileError& error) {
        EXPECT_STREQ(error.what(), "changed while being compressed: watched.bin");
    }
}

}  // namespace
