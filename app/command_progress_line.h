#pragma once
// The progress line of a command whose files are coded by workers: "<file>/<files>: [==--]"
// with the file the archive waits for and the share of the command's bytes coded so far.
// Only the main thread draws it, between the lines it prints, and only on a terminal.
#include <chrono>
#include <cstdint>
#include <memory>

class ProgressBar;

class CommandProgressLine {
public:
    static constexpr std::chrono::milliseconds redrawPeriod{100};

    CommandProgressLine();
    ~CommandProgressLine();
    CommandProgressLine(const CommandProgressLine&) = delete;
    CommandProgressLine& operator=(const CommandProgressLine&) = delete;

    // Draws the line for file number file of files, done of total bytes coded.
    void draw(int file, int files, int64_t done, int64_t total);
    // Blanks the line when it is drawn, so that the next text starts on a clean line.
    void clear();

private:
    std::unique_ptr<ProgressBar> bar;
    bool drawn = false;
};
