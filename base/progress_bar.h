#pragma once
// ProgressBar: the console line "<group>/<groups>: [====-----]" of 59 cells, redrawn in
// place about 60 times while the bytes of one codec group are coded. On a terminal
// narrower than the design's 80 columns the bar has fewer cells, so the line never wraps.
#include <cstdint>
#include <cstdio>

struct WorkProgress;

class ProgressBar {
public:
    static constexpr int cells = 59;
    // The design's line and its blanking fit this many columns.
    static constexpr int designColumns = 80;

    // Draws on standard output, and only when it is a terminal, fitted to its width.
    ProgressBar(int64_t total, int groupNumber, int groupCount);
    // Draws on out unconditionally, fitted to a terminal of the given width.
    ProgressBar(int64_t total, int groupNumber, int groupCount, FILE* out, int columns = designColumns);
    // Draws nothing: every reportStep ticks it adds its ticks to shared (when counted) and
    // raises WorkCancelled once shared is cancelled, a check that costs nothing per byte.
    ProgressBar(int64_t total, WorkProgress& shared, bool counted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    static constexpr int64_t reportStep = int64_t(1) << 18;

    // Counts one coded byte, drawing the line first when it is due. The ticks never fill
    // the last cell: work may follow them (a transform's decoding), and finish says when
    // everything is done.
    void tick() {
        if (ticks >= nextDraw) draw();
        ++ticks;
    }

    // Draws the full bar, once the group's last phase has ended.
    void finish();

    // Blanks and a carriage return (79 on a wide terminal, one less than its width on a
    // narrow one): the cursor is left at the start of a blank line.
    void erase();

    // Whether ticks go to a shared record instead of a line.
    bool sharesProgress() const { return shared != nullptr; }

    int64_t total;
    int64_t nextDraw = 0;
    int64_t ticks = 0;
    int64_t step;
    int64_t filled = 0;
    int groupNumber;
    int groupCount;

private:
    void draw();
    void drawLine(int full);
    void report();

    FILE* out;
    int lineColumns;  // columns the line may take: one less than the width, so it never wraps
    int barCells;     // cells that fit; 0 when not even a short bar fits and nothing is drawn
    WorkProgress* shared = nullptr;
    bool counted = false;
    int64_t reported = 0;  // ticks already added to shared
};
