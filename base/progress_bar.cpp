#include "base/progress_bar.h"

#include <unistd.h>

#include <cstdint>

namespace {

FILE* terminalOutput() { return ::isatty(STDOUT_FILENO) ? stdout : nullptr; }

}  // namespace

ProgressBar::ProgressBar(int64_t total, int groupNumber, int groupCount)
    : ProgressBar(total, groupNumber, groupCount, terminalOutput()) {}

ProgressBar::ProgressBar(int64_t total, int groupNumber, int groupCount, FILE* out)
    : total(total), step(total / 60), groupNumber(groupNumber), groupCount(groupCount), out(out) {
    // Without a terminal nothing is drawn, so the line is never due.
    if (out == nullptr) nextDraw = INT64_MAX;
}

void ProgressBar::draw() {
    char line[96];
    constexpr int headRoom = static_cast<int>(sizeof line) - cells - 2;
    int length = std::snprintf(line, headRoom, "%d/%d: [", groupNumber, groupCount);
    if (length < 0 || length >= headRoom) length = headRoom - 1;
    int n = filled < cells ? static_cast<int>(filled) : cells;
    for (int k = 0; k < cells; ++k) line[length++] = k < n ? '=' : '-';
    line[length++] = ']';
    line[length++] = '\r';
    std::fwrite(line, 1, static_cast<size_t>(length), out);
    // A terminal buffers by lines; without the flush the bar would not move.
    std::fflush(out);
    nextDraw += step;
    ++filled;
}

void ProgressBar::erase() {
    if (out == nullptr) return;
    std::fprintf(out, "%79s\r", "");
    std::fflush(out);
}
