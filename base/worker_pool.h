#pragma once
// WorkerPool: a fixed set of threads that run queued tasks, the heaviest queued task first.
// Its threads hold the interrupt signals back, so that the handler runs on the thread that
// owns the pool and never on one caught inside a half-done update.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // threadStart runs first on every worker thread (its thread-local settings).
    WorkerPool(int workers, std::function<void()> threadStart);
    // Drops the tasks not started and waits for the running ones.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    struct Task {
        uint64_t weight;
        std::function<void()> run;
    };

    // Queues a task; a task reports its own outcome and must not throw.
    void submit(uint64_t weight, std::function<void()> task);
    // Queues several at once, so that no worker starts a light one before the heaviest
    // of them is queued.
    void submitAll(std::vector<Task> tasks);

    int size() const { return int(threads.size()); }

private:
    void work(const std::function<void()>& threadStart);

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Task> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
};
