/*
 * Checks that temporary files are removed when a process is interrupted or finishes after an
 * error. Each test forks a child that installs the clean-up and makes files through its own copy
 * of tempFileRegistry, then dies by a signal or exits. The parent waits for the child to end
 * before it counts what is left in the scratch directory. In the signal tests a byte sent through
 * a pipe tells the parent that the child is ready.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/interrupt_cleanup.h"
#include "base/temp_file_registry.h"
#include "temp_dir_fixture.h"

namespace {

namespace fs = std::filesystem;

using InterruptCleanupTest = TempDirFixture;

// A child makes a scratch file and the new-archive file, then waits to be interrupted.
// Runs in a forked process so the signal ends the child, never the test.
pid_t startChildHoldingTempFiles(const fs::path& dir, int readyPipe) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Child only from here on: the parent has returned with the pid, or with -1 if fork failed.
    installInterruptCleanup();
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    char name[platform::tempNameSize];
    DiskFile archive;
    archive.createEntered(dir.c_str(), name, tempFileRegistry);
    archive.write("partial", 7);
    // Sent after both files exist, so the parent cannot signal too early. On failure _exit skips
    // the exit handlers and stream buffers copied from the parent.
    char ready = 1;
    if (::write(readyPipe, &ready, 1) != 1) _exit(2);
    for (;;) pause();
}

TEST_F(InterruptCleanupTest, InterruptLeavesNoTemporaryFileAndEndsBySignal) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = startChildHoldingTempFiles(dir.path(), fds[1]);
        ASSERT_GT(child, 0);
        char ready = 0;
        ASSERT_EQ(::read(fds[0], &ready, 1), 1);
        close(fds[0]);
        close(fds[1]);
        // Both files are there before the signal, so the 0 counted later is the work of the
        // clean-up.
        EXPECT_EQ(filesInDir(), 2);
        kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(filesInDir(), 0) << "signal " << signalNumber;
    }
}

TEST_F(InterruptCleanupTest, InterruptAtAnyMomentOfBusyFileWorkLeavesNothing) {
    // The child makes, fills, closes and re-enters files without pause; the interrupt
    // falls wherever it falls, also between making a file and entering it.
    for (int round = 0; round < 25; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            installInterruptCleanup();
            char ready = 1;
            if (::write(fds[1], &ready, 1) != 1) _exit(2);
            for (;;) {
                DiskFile scratch[3];
                for (DiskFile& file : scratch) {
                    file.createTemp(tempFileRegistry);
                    file.write("some bytes", 10);
                }
                char name[platform::tempNameSize];
                DiskFile archive;
                archive.createEntered(dir.path().c_str(), name, tempFileRegistry);
                archive.close();
                // The closed archive keeps its entry and scratch[1] gives its own up, while the
                // other two scratch files are still open, so the clean-up meets both open and
                // closed files.
                scratch[1].close();
                tempFileRegistry.closeAndDeleteAll();
            }
        }
        char ready = 0;
        ASSERT_EQ(::read(fds[0], &ready, 1), 1);
        close(fds[0]);
        close(fds[1]);
        // The wait in microseconds shifts with the round: round 0 waits 200, round 21 waits 200 +
        // 2877 = 3077, and round 22 wraps round to 214.
        usleep(static_cast<useconds_t>(200 + round * 137 % 3000));
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(filesInDir(), 0) << "round " << round;
    }
}

TEST_F(InterruptCleanupTest, FinishRemovesWhatIsStillEnteredAfterAnError) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installInterruptCleanup();
        // Every process starts with the same registry; the entry calls finish after an error.
        DiskFile* leaked = new DiskFile;
        // The DiskFile is never deleted, so no destructor closes it and its file is left for
        // finishTempFiles.
        leaked->createTemp(tempFileRegistry);
        try {
            raiseError("Cannot read data from file");
        } catch (const OrvikError&) {
            finishTempFiles();
        }
        removeInterruptCleanup();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(filesInDir(), 0);
}

}  // namespace
