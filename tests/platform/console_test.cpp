#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// Runs body in a forked child whose standard input is a pipe holding input (closed after
// it); the child's exit status carries the result.
int inChildWithInput(const std::string& input, int (*body)()) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        _exit(body());
    }
    close(fds[0]);
    if (!input.empty() && write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConsoleTest, KeysComeFromStandardInputWithoutATerminal) {
    // Two keys in turn, then the end of input, which reads as "no".
    int result = inChildWithInput("Ya", [] {
        int first = platform::readKeyNoEcho();
        int second = platform::readKeyNoEcho();
        int third = platform::readKeyNoEcho();
        return (first == 'Y' && second == 'a' && third == platform::keyAtEndOfInput) ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(platform::keyAtEndOfInput, 'n');
}

TEST(ConsoleTest, CyrillicKeyCodesPassUnchanged) {
    int result = inChildWithInput("\xAD", [] { return platform::readKeyNoEcho() == 0xAD ? 0 : 1; });
    EXPECT_EQ(result, 0);
}

volatile sig_atomic_t caught = 0;
void countSignal(int) { caught = caught + 1; }

void defaultSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
}

TEST(ConsoleTest, HandlerIsInstalledAndRemovedLeavingIgnoredSignalsAlone) {
    defaultSignals();
    signal(SIGHUP, SIG_IGN);
    ASSERT_TRUE(platform::installInterruptHandler(countSignal));
    struct sigaction current{};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, countSignal);
    sigaction(SIGHUP, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN) << "nohup must keep working";
    caught = 0;
    raise(SIGTERM);
    EXPECT_EQ(caught, 1);
    platform::removeInterruptHandler();
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    defaultSignals();
}

TEST(ConsoleTest, BlockedInterruptArrivesWhenTheBlockEnds) {
    defaultSignals();
    ASSERT_TRUE(platform::installInterruptHandler(countSignal));
    caught = 0;
    {
        platform::InterruptBlock block;
        raise(SIGINT);
        EXPECT_EQ(caught, 0);
    }
    EXPECT_EQ(caught, 1);
    platform::removeInterruptHandler();
}

TEST(ConsoleTest, EndBySignalEndsTheProcessByThatSignal) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::installInterruptHandler([](int s) { platform::endBySignal(s); });
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
