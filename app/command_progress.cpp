#include "app/command_progress.h"

#include <algorithm>

#include "base/progress_bar.h"

void CommandProgress::show(uint64_t doneBytes, int doneMembers) {
    const uint64_t total = std::max<uint64_t>(totalBytes, 1);
    const int cells = int(std::min<uint64_t>(doneBytes, total) * ProgressBar::cells / total);
    if (drawn && cells == shownCells && doneMembers == shownMembers) return;
    // A bar that draws at once with the cells given: its first tick is due.
    ProgressBar bar(ProgressBar::cells, std::min(doneMembers + 1, memberCount), memberCount);
    bar.filled = cells;
    bar.tick();
    shownCells = cells;
    shownMembers = doneMembers;
    drawn = true;
}

void CommandProgress::erase() {
    if (!drawn) return;
    ProgressBar(0, 0, 0).erase();
    drawn = false;
}
