#pragma once
// ProgressBar: the console line "<group>/<groups>: [====-----]" of 59 cells, redrawn in
// place about 60 times while the bytes of one codec group are coded. On a terminal
// narrower than the design's 80 columns the bar has fewer cells, so the line never wraps.
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    static constexpr int cells = 59;
    // The design's line and its blanking fit this many columns.
    static constexpr int designColumns = 80;

    // Draws on standard output, and only when it is a terminal, fitted to its width.
    ProgressBar(int64_t total, int groupNumber, int groupCount);
    // Draws on out unconditionally, fitted to a terminal of the given width.
    ProgressBar(int64_t total, int groupNumber, int groupCount, FILE* out, int columns = designColumns);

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

    FILE* out;
    int lineColumns;  // columns the line may take: one less than the width, so it never wraps
    int barCells;     // cells that fit; 0 when not even a short bar fits and nothing is drawn
};
