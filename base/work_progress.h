#pragma once
// WorkProgress: what the workers of one command share while they code: the bytes they have
// coded so far (for the command's progress line) and whether the command has ended, so
// that work in flight stops at its next check instead of running to its end.
#include <atomic>
#include <cstdint>
#include <stdexcept>

struct WorkProgress {
    std::atomic<int64_t> coded{0};
    std::atomic<bool> cancelled{false};
};

// Raised inside a worker's coding once its command has been cancelled; the command is
// already ending with its own error, so this one is never shown.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("work cancelled") {}
};

// Raises WorkCancelled when progress (if any) has been cancelled.
inline void checkCancelled(const WorkProgress* progress) {
    if (progress != nullptr && progress->cancelled.load(std::memory_order_relaxed)) throw WorkCancelled();
}
