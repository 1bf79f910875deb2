/*
 * Checks the text a ProgressBar writes as ticks come in. Capture gives the bar a temporary stream
 * and cuts what was written into one string per draw, and bar builds the string a draw should
 * give. The tests call tick, then in some cases finish or erase, and compare the draws. The last
 * cell stays empty until finish, however many ticks come.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/progress_bar.h"

namespace {

// Everything a bar writes, split at its carriage returns.
class Capture {
public:
    Capture() : file(std::tmpfile()) {}
    ~Capture() { std::fclose(file); }
    std::vector<std::string> lines() {
        // Reads from the start each time, so a call returns all the output so far, not just what
        // is new. Reading up to the end of the file leaves the stream ready for the bar to go on
        // writing.
        std::fflush(file);
        std::rewind(file);
        std::vector<std::string> out(1);
        for (int c; (c = std::fgetc(file)) != EOF;) {
            if (c == '\r') out.emplace_back();
            else out.back() += static_cast<char>(c);
        }
        out.pop_back();  // nothing follows the last carriage return
        return out;
    }
    FILE* file;
};

std::string bar(const std::string& head, int full, int cells = 59) {
    return head + std::string(full, '=') + std::string(cells - full, '-') + "]";
}

TEST(ProgressBarTest, DrawsAboutSixtyTimesAcrossItsTotal) {
    Capture capture;
    ProgressBar progress(600, 1, 2, capture.file);
    EXPECT_TRUE(capture.lines().empty()) << "construction draws nothing";
    // Draws fall on ticks 1, 11, ... 591, one tick in ten, which makes 60.
    for (int i = 0; i < 600; ++i) progress.tick();
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], bar("1/2: [", 0));   // first tick
    EXPECT_EQ(lines[1], bar("1/2: [", 1));   // 11th tick
    // The 591st tick: work remains, so the last cell waits for finish.
    EXPECT_EQ(lines[59], bar("1/2: [", 58));
    progress.finish();
    EXPECT_EQ(capture.lines().back(), bar("1/2: [", 59));
}

TEST(ProgressBarTest, SmallTotalRedrawsOnEveryTick) {
    // Both totals are below 60, so no tick is skipped, and the 70 ticks run past either of them.
    for (int64_t total : {0, 59}) {
        Capture capture;
        ProgressBar progress(total, 3, 3, capture.file);
        for (int i = 0; i < 70; ++i) progress.tick();
        std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 70u) << total;
        EXPECT_EQ(lines[57], bar("3/3: [", 57));
        EXPECT_EQ(lines[58], bar("3/3: [", 58));
        EXPECT_EQ(lines[69], bar("3/3: [", 58)) << "never full before finish";
    }
}

TEST(ProgressBarTest, EraseLeavesABlankLine) {
    Capture capture;
    ProgressBar progress(10, 12, 345, capture.file);
    progress.tick();
    progress.erase();
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], bar("12/345: [", 0));
    // One column short of 80, so that the cursor does not wrap to the next line.
    EXPECT_EQ(lines[1], std::string(79, ' '));
}

TEST(ProgressBarTest, NarrowTerminalGetsFewerCellsAndAShorterBlank) {
    // The cells get the columns less 1, less 6 for the head and 1 for the closing bracket: 40
    // gives 32 and 12 gives 4. With 11 just 3 would be left and no bar is drawn; wide terminals
    // stop at 59.
    struct Case {
        int columns;
        int cells;  // 0: nothing is drawn
    } cases[] = {{200, 59}, {80, 59}, {40, 32}, {12, 4}, {11, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        Capture capture;
        ProgressBar progress(600, 1, 2, capture.file, c.columns);
        for (int i = 0; i < 600; ++i) progress.tick();
        progress.finish();
        progress.erase();
        std::vector<std::string> lines = capture.lines();
        int width = std::min(c.columns, 80) - 1;
        if (c.cells == 0) {
            ASSERT_EQ(lines.size(), 1u);
        } else {
            // 60 draws from the ticks, one from finish and one from erase.
            ASSERT_EQ(lines.size(), 62u);
            EXPECT_EQ(lines[0], bar("1/2: [", 0, c.cells));
            EXPECT_EQ(lines[59], bar("1/2: [", c.cells - 1, c.cells));
            EXPECT_EQ(lines[60], bar("1/2: [", c.cells, c.cells));
        }
        for (const std::string& line : lines) EXPECT_LE(int(line.size()), width) << line;
        EXPECT_EQ(lines.back(), std::string(size_t(width), ' '));
    }
}

TEST(ProgressBarTest, NothingIsDrawnWhenOutputIsNoTerminal) {
    if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal";
    ProgressBar progress(100, 1, 1);
    for (int i = 0; i < 100; ++i) progress.tick();
    progress.erase();
    // Ticks are counted even when no draw follows, while filled stays at 0.
    EXPECT_EQ(progress.ticks, 100);
    EXPECT_EQ(progress.filled, 0);
}

}  // namespace
