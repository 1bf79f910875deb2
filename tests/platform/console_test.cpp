#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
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

TEST(ConsoleTest, AUtf8CharacterIsOneKey) {
    // "т" then "x": two keys. A lead byte whose sequence never comes (code page 866's "т",
    // 0xE2, at the end of input) stands alone.
    int result = inChildWithInput("\xD1\x82x\xE2", [] {
        int first = platform::readKeyNoEcho();
        int second = platform::readKeyNoEcho();
        int third = platform::readKeyNoEcho();
        return (first == (platform::unicodeKey | 0x442) && second == 'x' && third == 0xE2) ? 0 : 1;
    });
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

namespace {

// A child process whose controlling terminal and standard input are a fresh pseudo-terminal.
struct ChildOnTerminal {
    int master = -1;
    pid_t pid = -1;

    // body runs in the child; its return value becomes the exit status.
    explicit ChildOnTerminal(int (*body)()) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const char* slaveName = ptsname(master);
        pid = fork();
        if (pid == 0) {
            setsid();
            int slave = open(slaveName, O_RDWR);  // becomes the controlling terminal
            if (slave < 0) _exit(90);
            dup2(slave, STDIN_FILENO);
            _exit(body());
        }
    }
    ~ChildOnTerminal() {
        if (master >= 0) close(master);
    }
    // Waits until the child has switched echo off, that is, sits in its key read.
    bool waitForKeyRead() const {
        for (int i = 0; i < 2000; ++i) {
            termios mode{};
            if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) == 0) return true;
            usleep(1000);
        }
        return false;
    }
    int wait() const {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST(ConsoleTerminalTest, KeyIsReadFromTheTerminalWithoutEcho) {
    ChildOnTerminal child([] { return platform::readKeyNoEcho() == 'y' ? 0 : 1; });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitForKeyRead());
    ASSERT_EQ(write(child.master, "y", 1), 1);
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(child.master, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    // Nothing was echoed back.
    fcntl(child.master, F_SETFL, O_NONBLOCK);
    char echoed;
    EXPECT_LT(read(child.master, &echoed, 1), 1);
}

TEST(ConsoleTerminalTest, InterruptDuringAKeyReadGivesTheTerminalBack) {
    ChildOnTerminal child([] {
        platform::installInterruptHandler([](int s) { platform::endBySignal(s); });
        platform::readKeyNoEcho();
        return 0;
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitForKeyRead());
    kill(child.pid, SIGINT);
    int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    termios mode{};
    ASSERT_EQ(tcgetattr(child.master, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
}

}  // namespace
