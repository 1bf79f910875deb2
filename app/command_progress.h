#pragma once
// The progress line of a command whose members are decoded by workers: "<done>/<members>:
// [====----]" over the bytes of the whole command, drawn by the main thread alone and only
// on a terminal.
#include <cstdint>

class CommandProgress {
public:
    CommandProgress(uint64_t totalBytes, int memberCount) : totalBytes(totalBytes), memberCount(memberCount) {}
    ~CommandProgress() { erase(); }
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    // Redraws the line when the members or the cells it shows have changed.
    void show(uint64_t doneBytes, int doneMembers);
    // Blanks the line before other output, if it is drawn.
    void erase();

private:
    uint64_t totalBytes;
    int memberCount;
    int shownCells = -1;
    int shownMembers = -1;
    bool drawn = false;
};
