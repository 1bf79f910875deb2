/*
 * Checks reserving, advising and releasing large memory blocks: fresh blocks read as zero and can
 * be written, impossible sizes give null, and huge-page advice leaves the contents alone. Each
 * block is released with the size it was reserved with.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/virtual_memory.h"

namespace {

TEST(VirtualMemoryTest, ReservesZeroedWritableMemory) {
    // The 4 extra bytes make the size no multiple of a page, so the last byte lies in a partly
    // used page.
    const size_t bytes = (size_t{64} << 20) + 4;
    auto* block = static_cast<unsigned char*>(platform::reserveMemory(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    block[0] = 1;
    block[bytes - 1] = 1;
    EXPECT_EQ(block[bytes - 1], 1);
    platform::releaseMemory(block, bytes);
}

TEST(VirtualMemoryTest, RefusedRequestsGiveNull) {
    EXPECT_EQ(platform::reserveMemory(0), nullptr);
    EXPECT_EQ(platform::reserveMemory(SIZE_MAX - 4096), nullptr);
    platform::releaseMemory(nullptr, 0);
}

TEST(VirtualMemoryTest, HugePageAdviceKeepsContents) {
    // Blocks of several sizes, advised whole and from an unaligned start: the bytes stay.
    const size_t sizes[] = {4096, (size_t{2} << 20) - 1, (size_t{6} << 20) + 4};
    for (size_t bytes : sizes) {
        auto* block = static_cast<unsigned char*>(platform::reserveMemory(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        // A step of 4093, just under a 4096-byte page, puts a mark in every full page.
        for (size_t i = 0; i < bytes; i += 4093) block[i] = static_cast<unsigned char>(i * 7 + 1);
        platform::adviseHugePages(block, bytes);
        platform::adviseHugePages(block + 3, bytes - 3);
        for (size_t i = 0; i < bytes; i += 4093) EXPECT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        // The last byte was marked only if the step lands on it. For 4096 bytes, 4095 % 4093 is 2,
        // so it must still be zero.
        EXPECT_EQ(block[bytes - 1], (bytes - 1) % 4093 == 0 ? static_cast<unsigned char>((bytes - 1) * 7 + 1) : 0);
        platform::releaseMemory(block, bytes);
    }
}

}  // namespace
