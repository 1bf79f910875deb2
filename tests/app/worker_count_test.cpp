// The worker count: switch j, and the default bounded by the memory the models need.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/exp_memory_budget.h"
#include "app/settings.h"
#include "app/switch_parser.h"
#include "app/worker_count.h"
#include "base/program_kind.h"

namespace {

// The count is the number of whole shares, memoryMb plus workerOverheadMb, that fit into the
// available memory, bounded by the processors and held between 1 and maxWorkers. The rows sit on
// the edges: exactly three shares give 3 workers, while four shares less one byte also give 3.
TEST(WorkerCountTest, ProcessorsAreBoundedByTheModelsMemory) {
    // The 64-bit type matters: 64 * 1024 * mb is 2^36, which 32 bits cannot hold.
    constexpr uint64_t mb = uint64_t(1) << 20;
    struct Case {
        int processors;
        // In bytes, unlike memoryMb beside it; 0 stands for an amount that could not be found out,
        // not for no memory.
        uint64_t available;
        uint16_t memoryMb;
        int workers;
    } cases[] = {
        {8, 0, 256, 8},                        // memory unknown: every processor
        {8, 64 * 1024 * mb, 256, 8},           // room for all
        {8, 3 * (256 + workerOverheadMb) * mb, 256, 3},
        {8, 100 * mb, 256, 1},                 // not even one fits: still one
        {0, 0, 256, 1},
        {200, 0, 16, maxWorkers},
        {4, 4 * (1024 + workerOverheadMb) * mb - 1, 1024, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittingWorkerCount(c.processors, c.available, c.memoryMb), c.workers)
            << c.processors << " processors, " << (c.available >> 20) << " MB, -m" << c.memoryMb;
}

// A j without a number acts like j0, and both are raised to 1 with a warning; 500 is lowered to
// 64. A value inside the range must leave the warning text empty.
TEST(WorkerCountTest, SwitchSetsTheCountAndIsClippedInBothPrograms) {
    struct Case {
        const char* argument;
        int workers;
        const char* warnings;
    } cases[] = {
        {"-j1", 1, ""},
        {"-j6", 6, ""},
        {"-j0", 1, "\nWARNING: worker count was clipped to 1"},
        {"-j", 1, "\nWARNING: worker count was clipped to 1"},
        {"-j500", 64, "\nWARNING: worker count was clipped to 64"},
    };
    for (ProgramKind kind : {ProgramKind::Orvik, ProgramKind::OrvikExp}) {
        // programKind is global and the code under test runs as the program it names, so it is set
        // before anything is parsed.
        programKind = kind;
        const char* program = kind == ProgramKind::Orvik ? "orvik" : "orvik-exp";
        for (const Case& c : cases) {
            Settings s;
            resetSettings(s);
            // argv needs writable char pointers, which the literals in the table cannot give;
            // these copies live until the end of the pass, longer than the parsing.
            std::string name = program, argument = c.argument;
            std::vector<char*> argv = {name.data(), argument.data()};
            parseSwitches(s, int(argv.size()), argv.data());
            EXPECT_EQ(s.workers, c.workers) << program << " " << c.argument;
            // A count given by the switch comes back as it is, whatever processors and memory the
            // machine running the test has.
            EXPECT_EQ(kind == ProgramKind::Orvik ? addWorkerCount(s) : expAddWorkerCount(s), c.workers)
                << program << " " << c.argument;
            EXPECT_EQ(s.warningText, c.warnings) << program << " " << c.argument;
        }
    }
    // Later tests in the same process expect orvik. Failed EXPECT checks do not leave the
    // function, so this line is reached after them as well.
    programKind = ProgramKind::Orvik;
}

// Here a worker's share is a fixed size with no memory setting in it. One byte less than three
// shares gives 2 workers, and half a share, which would give 0, is raised to 1.
TEST(WorkerCountTest, OrvikExpWorkersAreBoundedByTheirEnginesTables) {
    constexpr uint64_t perWorker = expEngineFixedBytes + expWorkerOverheadBytes;
    struct Case {
        int processors;
        uint64_t available;
        int workers;
    } cases[] = {
        {8, 0, 8},                  // memory unknown: every processor
        {8, 100 * perWorker, 8},
        {8, 3 * perWorker, 3},
        {8, 3 * perWorker - 1, 2},
        {8, perWorker / 2, 1},      // not even one fits: still one
        {200, 0, maxWorkers},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittingExpWorkerCount(c.processors, c.available), c.workers)
            << c.processors << " processors, " << (c.available >> 20) << " MB";
}

// Files wait for room beside the ones in coding; one alone always goes ahead.
TEST(WorkerCountTest, MemoryBudgetHoldsFilesBackUntilTheyFit) {
    MemoryBudget budget(100);
    // Tells how far the second thread got: 0 while it must still be waiting, 1 just before room is
    // made, 2 once its lease was granted.
    std::atomic<int> stage{0};
    budget.acquire(60);
    std::thread second([&] {
        MemoryLease lease(&budget, 50);  // 110 > 100: waits for the first
        stage = 2;
    });
    // Gives the second thread time to slip past a budget that fails to hold it. A slow start of
    // the thread can only let the check pass, so the test does not fail by chance on a busy
    // machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 0) << "the second file started beside the first though both do not fit";
    // Must come before the release: afterwards the second thread may already have stored 2, and
    // this 1 would overwrite it.
    stage = 1;
    budget.release(60);
    // Also ends the second lease, so that nothing is held when the oversized one below asks.
    second.join();
    EXPECT_EQ(stage.load(), 2);
    // These two have no check of their own: a lease that wrongly waited would hang the test here.
    MemoryLease alone(&budget, 1000);  // larger than the whole budget, nothing else held
    MemoryLease none(nullptr, 1000);   // no budget: nothing to wait for
}

}  // namespace
