#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int interruptSignalCount = sizeof interruptSignals / sizeof interruptSignals[0];

struct sigaction previousActions[interruptSignalCount];
bool handlerInstalled = false;

// The terminal mode in force before a key read, so that an interrupt during the read
// can give it back before the process ends.
termios terminalBeforeKey{};
volatile sig_atomic_t keyTerminal = -1;

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : interruptSignals) sigaddset(&set, signalNumber);
    return set;
}

// One byte from fd; false at end of input or on an error.
bool readOneByte(int fd, unsigned char& byte) {
    for (;;) {
        ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// Continuation bytes a UTF-8 lead byte announces; 0 for a byte that starts no sequence.
int continuationCount(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// A key is one character: after a UTF-8 lead byte the bytes of its sequence, which a
// terminal sends together. When they do not come (a single-byte code page such as 866,
// whose letters include lead values), the byte stands alone.
int readCharacter(int fd) {
    unsigned char lead = 0;
    if (!readOneByte(fd, lead)) return keyAtEndOfInput;
    int more = continuationCount(lead);
    if (more == 0) return lead;
    int codePoint = lead & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        pollfd ready{fd, POLLIN, 0};
        unsigned char next = 0;
        if (::poll(&ready, 1, 100) != 1 || !readOneByte(fd, next) || (next & 0xC0) != 0x80) return lead;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return unicodeKey | codePoint;
}

}  // namespace

int readKeyNoEcho() {
    // Input redirected from a file or a pipe is read as it stands, so scripts can answer.
    if (!::isatty(STDIN_FILENO)) return readCharacter(STDIN_FILENO);
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    int terminal = tty >= 0 ? tty : STDIN_FILENO;
    termios saved{};
    int key = keyAtEndOfInput;
    if (tcgetattr(terminal, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalBeforeKey = saved;
        keyTerminal = terminal;
        if (tcsetattr(terminal, TCSANOW, &raw) == 0) {
            key = readCharacter(terminal);
            tcsetattr(terminal, TCSANOW, &saved);
        } else {
            key = readCharacter(terminal);
        }
        keyTerminal = -1;
    } else {
        key = readCharacter(STDIN_FILENO);
    }
    if (tty >= 0) ::close(tty);
    return key;
}

bool installInterruptHandler(InterruptHandler handler) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_mask = interruptSet();  // one clean-up at a time
    action.sa_flags = 0;
    for (int k = 0; k < interruptSignalCount; ++k) {
        struct sigaction current{};
        if (sigaction(interruptSignals[k], nullptr, &current) != 0) return false;
        if (!handlerInstalled) previousActions[k] = current;
        if (previousActions[k].sa_handler == SIG_IGN) continue;
        if (sigaction(interruptSignals[k], &action, nullptr) != 0) return false;
    }
    handlerInstalled = true;
    return true;
}

void ignoreFileSizeSignal() {
    struct sigaction action{};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

void removeInterruptHandler() {
    if (!handlerInstalled) return;
    for (int k = 0; k < interruptSignalCount; ++k) sigaction(interruptSignals[k], &previousActions[k], nullptr);
    handlerInstalled = false;
}

void endBySignal(int signalNumber) {
    if (keyTerminal >= 0) tcsetattr(keyTerminal, TCSANOW, &terminalBeforeKey);
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    // The signal is held back while its handler runs; let the re-raised one through.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

InterruptBlock::InterruptBlock() {
    sigset_t set = interruptSet();
    pthread_sigmask(SIG_BLOCK, &set, &savedMask);
}

InterruptBlock::~InterruptBlock() {
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
}

}  // namespace platform
