/*
 * Runs queued tasks on a fixed set of threads that share one queue under lock and sleep on wake
 * while it is empty. Each worker removes the heaviest task under the lock and runs it outside, so
 * tasks overlap and submitting never waits for one to finish.
 */
#include "base/worker_pool.h"

#include <algorithm>

#include "platform/console.h"

WorkerPool::WorkerPool(int workers, std::function<void()> threadStart) {
    // The threads inherit the blocked interrupt signals and keep them blocked.
    platform::InterruptBlock block;
    threads.reserve(size_t(std::max(workers, 1)));
    // A count of zero or less still gives one thread; without it queued tasks would never run.
    for (int i = 0; i < std::max(workers, 1); ++i) threads.emplace_back([this, threadStart] { work(threadStart); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void WorkerPool::submit(uint64_t weight, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(Task{weight, std::move(task)});
    }
    wake.notify_one();
}

void WorkerPool::submitAll(std::vector<Task> tasks) {
    if (tasks.empty()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (Task& task : tasks) queue.push_back(std::move(task));
    }
    wake.notify_all();
}

void WorkerPool::work(const std::function<void()>& threadStart) {
    if (threadStart) threadStart();
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            // The first of the heaviest, so that equal weights keep their order.
            auto heaviest = std::max_element(queue.begin(), queue.end(),
                                             [](const Task& a, const Task& b) { return a.weight < b.weight; });
            // With weights 5, 9, 9 the first 9 is taken. It is moved out before erase destroys its
            // place in the queue.
            task = std::move(*heaviest);
            queue.erase(heaviest);
        }
        task.run();
    }
}
