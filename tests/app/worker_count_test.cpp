// The worker count: switch j, and the default bounded by the memory the models need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/switch_parser.h"
#include "app/worker_count.h"
#include "base/program_kind.h"

namespace {

TEST(WorkerCountTest, ProcessorsAreBoundedByTheModelsMemory) {
    constexpr uint64_t mb = uint64_t(1) << 20;
    struct Case {
        int processors;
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

TEST(WorkerCountTest, SwitchSetsTheCountAndIsClipped) {
    programKind = ProgramKind::Orvik;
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
    for (const Case& c : cases) {
        Settings s;
        resetSettings(s);
        std::string program = "orvik", argument = c.argument;
        std::vector<char*> argv = {program.data(), argument.data()};
        parseSwitches(s, int(argv.size()), argv.data());
        EXPECT_EQ(s.workers, c.workers) << c.argument;
        EXPECT_EQ(addWorkerCount(s), c.workers) << c.argument;
        EXPECT_EQ(s.warningText, c.warnings) << c.argument;
    }
}

}  // namespace
