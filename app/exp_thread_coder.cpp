/*
 * Gives each thread its own stream coder, made on first use by the shared factory and made again
 * once the generation counter shows that the factory was replaced.
 */
#include "app/exp_thread_coder.h"

#include <cstdint>
#include <mutex>

#include "archive/exp_stream_coder.h"
#include "base/error.h"

namespace {

std::mutex factoryLock;
ExpStreamCoderFactory factory;
uint64_t factoryGeneration = 0;

// A thread's coder and the factory generation it came from.
struct ThreadCoder {
    std::unique_ptr<ExpStreamCoder> coder;
    uint64_t generation = 0;
};

}  // namespace

void setExpStreamCoderFactory(ExpStreamCoderFactory made) {
    std::lock_guard<std::mutex> guard(factoryLock);
    factory = std::move(made);
    ++factoryGeneration;
}

ExpStreamCoder& threadExpStreamCoder() {
    thread_local ThreadCoder held;
    // Held while the factory runs, so the factory must not call back into either function here.
    std::lock_guard<std::mutex> guard(factoryLock);
    if (!held.coder || held.generation != factoryGeneration) {
        // Dropped first, so that the old and new coders never exist together.
        held.coder.reset();
        if (!factory) raiseError("no PPM* stream coder in this build");
        held.coder = factory();
        held.generation = factoryGeneration;
    }
    return *held.coder;
}
