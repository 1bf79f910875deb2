/*
 * Checks a cache of 32 pages of 32768 bytes over a DiskFile, against plain arrays and against the
 * file itself. Reads and writes go through pointers or block calls, which load the page holding a
 * position. A changed page reaches the file when it is evicted or when flushAll runs, not when the
 * store is destroyed. All tests but one build a StoreOverFile, which ties a scratch directory, a
 * file and a store together, and then look at the page table or read the file back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <random>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::readWholeFile;
using testing_support::writeWholeFile;

constexpr int32_t page = PagedStore::pageSize;

// A store over a fresh file in a scratch directory.
struct StoreOverFile {
    explicit StoreOverFile(const std::vector<unsigned char>& content = {}) {
        char name[platform::tempNameSize];
        // A gtest ASSERT cannot stand in a constructor, so the failure is thrown.
        if (!file.createUniqueIn(dir.path().c_str(), name)) throw std::runtime_error("no scratch file");
        path = name;
        file.write(content.data(), content.size());
        store = std::make_unique<PagedStore>(file);
    }
    // Member order matters: destruction runs from the last, so the store goes before the file it
    // works on, and the file before its directory.
    ScratchDir dir;
    std::filesystem::path path;
    DiskFile file;
    std::unique_ptr<PagedStore> store;
};

std::vector<int32_t> pageStarts(const PagedStore& store) {
    std::vector<int32_t> starts;
    for (int i = 0; i < store.used; ++i) starts.push_back(store.pages[i].start);
    return starts;
}

TEST(PagedStoreTest, FirstAccessLoadsTheContainingPage) {
    std::vector<unsigned char> content(120000);
    // The page size is no multiple of 253, so the same offset one page further holds a different
    // value and a wrongly loaded page would show.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i % 253);
    StoreOverFile s(content);
    const uint8_t* p = s.store->readPtr(100000);
    EXPECT_EQ(*p, content[100000]);
    ASSERT_EQ(s.store->used, 1);
    // 100000 / 32768 is 3, so the page starts at 3 * 32768 = 98304 and the byte lies 1696 into it.
    EXPECT_EQ(s.store->pages[0].start, 98304);
    EXPECT_EQ(s.store->pages[0].end, 98304 + page);
    EXPECT_EQ(p - s.store->pages[0].buffer, 1696);
    EXPECT_EQ(*s.store->readPtr(200000), 0) << "beyond the end of the file";
}

TEST(PagedStoreTest, FlushWritesWholePagesBack) {
    StoreOverFile s;
    *s.store->writePtr(40000) = 7;
    EXPECT_EQ(std::filesystem::file_size(s.path), 0u);
    s.store->flushAll();
    EXPECT_EQ(s.store->used, 0);
    // Byte 40000 lies on page 1, which is written whole from 32768, so the file ends at 65536
    // though page 0 was never touched.
    EXPECT_EQ(std::filesystem::file_size(s.path), 65536u);
    EXPECT_EQ(*s.store->readPtr(40000), 7);
    EXPECT_EQ(readWholeFile(s.path)[40000], 7);
}

TEST(PagedStoreTest, DestructionWithoutFlushDropsChanges) {
    StoreOverFile s(std::vector<unsigned char>(10, 1));
    *s.store->writePtr(3) = 9;
    s.store.reset();
    EXPECT_EQ(readWholeFile(s.path), std::vector<unsigned char>(10, 1));
}

TEST(PagedStoreTest, HitsMoveOnePlaceAndMissesEvictTheLastPlace) {
    StoreOverFile s;
    PagedStore& store = *s.store;
    for (int32_t k = 0; k < 32; ++k) *store.writePtr(k * page) = static_cast<uint8_t>(k + 1);
    // Loads go to the front: pages 31, 30, ..., 0.
    EXPECT_EQ(store.pages[0].start, 31 * page);
    EXPECT_EQ(store.pages[31].start, 0);
    // A hit at place 5 (page 26) moves it to place 4 only.
    store.readPtr(26 * page + 10);
    std::vector<int32_t> starts = pageStarts(store);
    EXPECT_EQ(starts[4], 26 * page);
    EXPECT_EQ(starts[5], 27 * page);
    // Touching page 0 again (at the last place) promotes it one place; page 1 is now last
    // although it is not the least recently used one.
    store.readPtr(0);
    EXPECT_EQ(store.pages[30].start, 0);
    EXPECT_EQ(store.pages[31].start, 1 * page);
    store.readPtr(40 * page);
    starts = pageStarts(store);
    // All 32 places were taken, so page 40 pushes out page 1 from the last one; page 0 stays
    // because its hit had just moved it up.
    EXPECT_EQ(starts[0], 40 * page);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), 1 * page), 0);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), 0), 1);
    // The evicted dirty page was written back.
    EXPECT_EQ(readWholeFile(s.path).at(1 * page), 2);
}

TEST(PagedStoreTest, PointerStaysValidThroughTheNextAccess) {
    StoreOverFile s;
    PagedStore& store = *s.store;
    for (int32_t k = 0; k < 32; ++k) *store.writePtr(k * page + page - 1) = static_cast<uint8_t>(k);
    // Empties the cache, so the reads that follow set the order of the places anew.
    store.flushAll();
    for (int32_t k = 31; k >= 0; --k) store.readPtr(k * page);
    // Page 0 now sits at the front and page 31 at the last place; 32767 and 32768 straddle.
    const uint8_t* left = store.readPtr(page - 1);
    const uint8_t* right = store.readPtr(page);
    EXPECT_EQ(*left, 0);
    EXPECT_EQ(*right, 0);
    // With the pair on pages 31 and 32 the second access evicts, yet not the page just used.
    const uint8_t* a = store.readPtr(31 * page + page - 1);
    // The hit on page 31 moved it up to place 30 and page 30 down to place 31, so loading page 32
    // evicts page 30 and the pointer a stays valid.
    const uint8_t* b = store.readPtr(32 * page);
    EXPECT_EQ(*a, 31);
    EXPECT_EQ(*b, 0);
}

TEST(PagedStoreTest, FailedWriteBackKeepsThePageAndItsDirtyFlag) {
    ScratchDir dir;
    writeWholeFile(dir / "ro.bin", std::vector<unsigned char>(10, 5));
    DiskFile file;
    file.open((dir / "ro.bin").c_str(), false, false);
    PagedStore store(file);
    *store.writePtr(2) = 6;
    EXPECT_THROW(store.flushAll(), OrvikError);
    // The throw must not lose the change: the page stays cached and dirty, and byte 2 still reads
    // 6.
    EXPECT_EQ(store.used, 1);
    EXPECT_TRUE(store.pages[0].dirty);
    EXPECT_EQ(*store.readPtr(2), 6);
}

// Random block operations across page boundaries, checked against a plain vector.
TEST(PagedStoreTest, AgreesWithAPlainArray) {
    const int32_t span = 40 * page + 123;  // more pages than the cache holds
    std::vector<unsigned char> initial(20 * page + 77);
    std::mt19937 random(11);
    for (auto& b : initial) b = static_cast<unsigned char>(random());
    StoreOverFile s(initial);
    std::vector<unsigned char> model(static_cast<size_t>(span), 0);
    std::copy(initial.begin(), initial.end(), model.begin());
    PagedStore& store = *s.store;

    StoreOverFile other;
    std::vector<unsigned char> otherModel(static_cast<size_t>(span), 0);
    // Left unflushed: the 41 pages touched here are more than the cache holds, so copyFrom has to
    // find some of these bytes in the cache of other and some in its file.
    for (int32_t i = 0; i < span; i += 997) {
        *other.store->writePtr(i) = static_cast<uint8_t>(i);
        otherModel[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }

    std::vector<unsigned char> buffer(3 * page);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 65540. A block of that length starting on the last byte of a page
        // touches four pages: 1 + 32768 + 32768 + 3 bytes.
        int32_t length = static_cast<int32_t>(random() % (2 * page + 5));
        int32_t position = static_cast<int32_t>(random() % static_cast<uint32_t>(span - length));
        switch (random() % 5) {
        case 0: {
            for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(random());
            store.writeBlock(buffer.data(), position, length);
            std::copy(buffer.begin(), buffer.begin() + length, model.begin() + position);
            break;
        }
        case 1: {
            store.readBlock(buffer.data(), position, length);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, model.begin() + position)) << round;
            break;
        }
        case 2: {
            int32_t from = static_cast<int32_t>(random() % static_cast<uint32_t>(span - length));
            store.copyFrom(position, *other.store, from, length);
            std::copy(otherModel.begin() + from, otherModel.begin() + from + length, model.begin() + position);
            break;
        }
        case 3: {
            // Overlapping copy within the store: byte by byte, forward.
            int32_t from = std::max(0, position - static_cast<int32_t>(random() % 50));
            store.copyFrom(position, store, from, length);
            // A forward copy rereads bytes it has just written: with from one below position, the
            // whole run takes the value at from. The model has to copy the same way, so a memmove
            // would not match.
            for (int32_t i = 0; i < length; ++i) model[static_cast<size_t>(position + i)] = model[static_cast<size_t>(from + i)];
            break;
        }
        default:
            if (round % 7 == 0) store.flushAll();
            *store.writePtr(position) ^= 0x5A;
            model[static_cast<size_t>(position)] ^= 0x5A;
        }
    }
    store.flushAll();
    std::vector<unsigned char> onDisk = readWholeFile(s.path);
    EXPECT_EQ(onDisk.size() % page, 0u) << "write-back is by whole pages";
    // Pages never written stay absent from the file and read as zeros.
    onDisk.resize(std::max(onDisk.size(), model.size()), 0);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), onDisk.begin()));
}

}  // namespace

namespace {

TEST(PagedStoreTest, TheLastPageBelowTwoGigabytesWorksLikeAnyOther) {
    StoreOverFile s;
    PagedStore& store = *s.store;
    // This page starts at 2147450880 and ends at 2^31, one more than int32_t can hold, so a
    // position plus a length can pass the limit here.
    const int32_t last = INT32_MAX;
    *store.writePtr(last) = 1;
    *store.writePtr(last - 5) = 2;
    EXPECT_EQ(*store.readPtr(last), 1);
    EXPECT_EQ(store.used, 1) << "one page holds both";
    const unsigned char tail[3] = {7, 8, 9};
    store.writeBlock(tail, last - 2, 3);
    unsigned char back[3];
    store.readBlock(back, last - 2, 3);
    EXPECT_EQ(back[2], 9);
    // Takes the 2 at last - 5 and the 0 after it to the last two bytes, over the 8 and the 9.
    store.copyFrom(last - 1, store, last - 5, 2);
    EXPECT_EQ(*store.readPtr(last), 0);
    EXPECT_EQ(*store.readPtr(last - 1), 2);
    store.flushAll();
    EXPECT_EQ(s.file.size(), int64_t{1} << 31);
    EXPECT_EQ(*store.readPtr(last - 1), 2);
}

}  // namespace
