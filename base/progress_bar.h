#pragma once
// ProgressBar: the console line "<group>/<groups>: [====-----]" of 59 cells, redrawn in
// place about 60 times while the bytes of one codec group are coded.
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    static constexpr int cells = 59;

    // Draws on standard output, and only when it is a terminal.
    ProgressBar(int64_t total, int groupNumber, int groupCount);
    // Draws on out unconditionally.
    ProgressBar(int64_t total, int groupNumber, int groupCount, FILE* out);

    // Counts one coded byte, drawing the line first when it is due.
    void tick() {
        if (ticks >= nextDraw) draw();
        ++ticks;
    }

    // 79 blanks and a carriage return: the cursor is left at the start of a blank line.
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

    FILE* out;
};
