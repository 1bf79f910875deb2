#include "app/command_progress_line.h"

#include <algorithm>

#include "base/progress_bar.h"

CommandProgressLine::CommandProgressLine() = default;
CommandProgressLine::~CommandProgressLine() = default;

void CommandProgressLine::draw(int file, int files, int64_t done, int64_t total) {
    // Made at the first drawing, fitted to the widest number it will show.
    if (!bar) bar = std::make_unique<ProgressBar>(std::max<int64_t>(total, 1), files, files);
    bar->show(std::min(file, files), done);
    drawn = true;
}

void CommandProgressLine::clear() {
    if (!drawn) return;
    bar->erase();
    drawn = false;
}
