// An error that ends a parallel add stops the work still in flight: a file being coded by
// another worker stops at its next check instead of running to its end, and no scratch
// file outlives the command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/add_operation.h"
#include "app/parallel_add.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/prepared_member.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "base/work_progress.h"
#include "support/generated_inputs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::atomic<bool> largeStarted{false};
std::atomic<bool> largeCancelled{false};
std::atomic<bool> largeFinished{false};

// The first file fails with an error of the whole command once the large file's coding
// has begun; the large one is coded by the program's own prepareFile.
void prepareForTest(const char* name, PreparedMember& member) {
    if (std::strcmp(name, "fails-first") == 0) {
        for (int i = 0; i < 2000 && !largeStarted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        raiseError("Cannot write data to file");
    }
    largeStarted.store(true);
    try {
        prepareFile(name, member);
        largeFinished.store(true);
    } catch (const WorkCancelled&) {
        largeCancelled.store(true);
        throw;
    }
}

TEST(ParallelAddCancelTest, ACommandEndingErrorStopsTheFileInFlightAndLeavesNoScratchFile) {
    testing_support::ScratchDir dir;
    // Several seconds of coding for one worker: far longer than the error takes to end the run.
    testing_support::writeWholeFile(dir.path() / "large.txt", testing_support::textLike(7, 6000000));
    resetSettings(settings);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const int slotsBefore = tempFileRegistry.usedSlots();

    std::vector<AddStep> steps = {{AddStep::Kind::Add, "fails-first", nullptr},
                                  {AddStep::Kind::Add, "large.txt", nullptr}};
    ArchiveFile oldArchive;
    ArchiveFile newArchive;
    std::vector<std::string> stored;
    std::string message;
    try {
        runAddStepsInParallel(steps, oldArchive, newArchive, &prepareForTest, 2,
                              [&stored](const char* name) { stored.emplace_back(name); });
    } catch (const OrvikError& error) {
        message = error.what();
    }
    fs::current_path(before);

    EXPECT_EQ(message, "Cannot write data to file");
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(largeStarted.load());
    // The large file was stopped inside its coding, not run to its end.
    EXPECT_TRUE(largeCancelled.load());
    EXPECT_FALSE(largeFinished.load());
    EXPECT_EQ(tempFileRegistry.usedSlots(), slotsBefore);
}

}  // namespace
