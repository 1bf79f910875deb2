/*
 * Checks two things about the pool: queued tasks start heaviest first, and several workers can
 * create and drop registered temporary files at once. Both tests poll a shared result until the
 * tasks have reported, and only then let the pool go out of scope. The final checks come after
 * that scope has closed.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/disk_file.h"
#include "base/temp_file_registry.h"

namespace {

TEST(WorkerPoolTest, HeaviestQueuedTaskStartsFirst) {
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = false;
    std::vector<uint64_t> order;
    {
        WorkerPool pool(1, nullptr);
        // The one worker waits on the first task while the others queue up.
        pool.submit(0, [&] {
            std::unique_lock<std::mutex> guard(lock);
            opened.wait(guard, [&] { return gateOpen; });
        });
        // With a single worker the start order is fixed once the gate opens. The weight is
        // captured by value because the loop variable is gone by the time the task runs.
        for (uint64_t weight : {5, 50, 7, 50, 1}) pool.submit(weight, [&order, &lock, weight] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(weight);
        });
        {
            std::lock_guard<std::mutex> guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
        while (true) {
            std::lock_guard<std::mutex> guard(lock);
            if (order.size() == 5) break;
        }
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{50, 50, 7, 5, 1}));
}

// Workers making and deleting scratch files at once leave the registry empty and no file.
TEST(WorkerPoolTest, WorkersShareTheTemporaryFileRegistry) {
    TempFileRegistry registry;
    std::atomic<int> made{0};
    {
        WorkerPool pool(6, nullptr);
        for (int task = 0; task < 48; ++task)
            pool.submit(1, [&] {
                for (int i = 0; i < 20; ++i) {
                    DiskFile file;
                    file.createTemp(registry);
                    file.writeByte(uint8_t(i));
                    // The count rises while the file is still open, so it can reach 960 before the
                    // last DiskFile is destroyed. That is why the registry is read only after the
                    // pool's scope ends.
                    made += file.isOpen();
                }
            });
        while (made.load() < 48 * 20) std::this_thread::yield();
    }
    EXPECT_EQ(made.load(), 48 * 20);
    EXPECT_EQ(registry.usedSlots(), 0);
}

}  // namespace
