#include <gtest/gtest.h>

#include <cstdint>

#include "platform/virtual_memory.h"

namespace {

TEST(VirtualMemoryTest, ReservesZeroedWritableMemory) {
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

}  // namespace
