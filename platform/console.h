#pragma once
// Console services: one key without echo, and the interrupt signals (SIGINT, SIGTERM,
// SIGHUP) that stand for the console control events.
#include <signal.h>

namespace platform {

// Returned by readKeyNoEcho at the end of input: the overwrite question reads it as "no",
// so a script never hangs and never overwrites.
inline constexpr int keyAtEndOfInput = 'n';

// Marks a key that arrived as a UTF-8 sequence of two or more bytes: the value is this
// bit together with the character's code point. A single byte is returned as it is.
inline constexpr int unicodeKey = 0x40000000;

// One key from the terminal in non-canonical mode without echo when standard input is a
// terminal; otherwise from standard input. A key is a whole character: a UTF-8 sequence
// is read to its end.
int readKeyNoEcho();

using InterruptHandler = void (*)(int signalNumber);

// Installs handler for SIGINT, SIGTERM and SIGHUP; a signal that was ignored when the
// process started (nohup, background jobs) stays ignored. Returns false on failure.
bool installInterruptHandler(InterruptHandler handler);
// Ignores SIGXFSZ, so that a write past the file-size limit fails as a write error (and
// the temporary files are cleaned up) instead of killing the process.
void ignoreFileSizeSignal();

// Gives the three signals back the dispositions they had before the install.
void removeInterruptHandler();

// Ends the process by signalNumber with its default action, giving the terminal its mode
// back if a key read was under way; async-signal-safe, for the end of an interrupt handler.
[[noreturn]] void endBySignal(int signalNumber);

// Holds the interrupt signals back for its lifetime, so a handler never sees a structure
// half updated; a signal that arrives meanwhile is delivered when the block ends.
class InterruptBlock {
public:
    InterruptBlock();
    ~InterruptBlock();
    InterruptBlock(const InterruptBlock&) = delete;
    InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
    sigset_t savedMask;
};

}  // namespace platform
