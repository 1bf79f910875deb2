#include "base/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/work_progress.h"

namespace {

FILE* terminalOutput() { return ::isatty(STDOUT_FILENO) ? stdout : nullptr; }

// The terminal's width, or the design's where it cannot be told.
int terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return ProgressBar::designColumns;
}

// Fewer cells than this make no useful bar.
constexpr int fewestCells = 4;

}  // namespace

ProgressBar::ProgressBar(int64_t total, int groupNumber, int groupCount)
    : ProgressBar(total, groupNumber, groupCount, terminalOutput(),
                  terminalOutput() != nullptr ? terminalColumns() : designColumns) {}

ProgressBar::ProgressBar(int64_t total, int groupNumber, int groupCount, FILE* out, int columns)
    : total(total), step(total / 60), groupNumber(groupNumber), groupCount(groupCount), out(out) {
    lineColumns = std::min(columns, int(designColumns)) - 1;
    int head = std::snprintf(nullptr, 0, "%d/%d: [", groupNumber, groupCount);
    barCells = std::min(cells, lineColumns - head - 1);
    if (barCells < fewestCells) barCells = 0;
    // Without a terminal, or without room, nothing is drawn, so the line is never due.
    if (out == nullptr || barCells == 0) nextDraw = INT64_MAX;
}

ProgressBar::ProgressBar(int64_t total, WorkProgress& shared, bool counted)
    : total(total), step(reportStep), groupNumber(0), groupCount(0), out(nullptr), lineColumns(0), barCells(0),
      shared(&shared), counted(counted) {}

ProgressBar::~ProgressBar() {
    if (shared != nullptr && counted) shared->coded.fetch_add(ticks - reported, std::memory_order_relaxed);
}

void ProgressBar::report() {
    if (counted) shared->coded.fetch_add(ticks - reported, std::memory_order_relaxed);
    reported = ticks;
    nextDraw += step;
    checkCancelled(shared);
}

void ProgressBar::draw() {
    if (shared != nullptr) return report();
    // Draw k shows k of the design's 59 cells, scaled to the cells that fit, and stops one
    // short of full.
    int n = filled < cells ? static_cast<int>(filled) : cells;
    drawLine(std::min(n * barCells / cells, barCells - 1));
    nextDraw += step;
    ++filled;
}

void ProgressBar::drawLine(int full) {
    std::string line = std::to_string(groupNumber) + "/" + std::to_string(groupCount) + ": [";
    line.append(size_t(full), '=');
    line.append(size_t(barCells - full), '-');
    line += "]\r";
    std::fwrite(line.data(), 1, line.size(), out);
    // A terminal buffers by lines; without the flush the bar would not move.
    std::fflush(out);
}

void ProgressBar::finish() {
    if (out == nullptr || barCells == 0 || filled == 0) return;
    drawLine(barCells);
}

void ProgressBar::erase() {
    if (out == nullptr) return;
    std::fprintf(out, "%*s\r", lineColumns, "");
    std::fflush(out);
}
