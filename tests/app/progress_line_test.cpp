// The progress line on a real terminal: under a pseudo-terminal of 40 columns every drawing
// of the line, and its blanking, fits on one line of the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Runs orvik with standard output on a fresh terminal of the given width; returns all it
// wrote there.
std::string runOnTerminal(const fs::path& where, const std::string& arguments, int columns) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    std::string slaveName = ptsname(master);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    std::string program = (testing_support::binaryDir() / "orvik").string();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(90);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, STDOUT_FILENO);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        if (chdir(where.c_str()) != 0) _exit(91);
        std::string line = "exec '" + program + "' " + arguments;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(92);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) output.append(buffer, size_t(got));
        else if (got < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return output;
}

TEST(ProgressLineTest, FortyColumnsKeepTheLineOnOneLine) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of a text\n";
    writeFile(dir / "text.txt", text);
    std::string output = runOnTerminal(dir.path(), "a arc text.txt", 40);
    ASSERT_NE(output.find("Adding text.txt"), std::string::npos) << output;
    int bars = 0;
    size_t start = 0;
    for (size_t k = 0; k <= output.size(); ++k) {
        if (k < output.size() && output[k] != '\r' && output[k] != '\n') continue;
        std::string piece = output.substr(start, k - start);
        EXPECT_LE(piece.size(), 39u) << "'" << piece << "'";
        if (piece.find('[') != std::string::npos) {
            ++bars;
            EXPECT_EQ(piece.back(), ']') << piece;
        }
        start = k + 1;
    }
    EXPECT_GT(bars, 10);
    // The last drawing before the line is blanked is the full bar.
    size_t full = output.rfind("1/1: [" + std::string(32, '=') + "]");
    EXPECT_NE(full, std::string::npos) << output;

    // The test's line for the member is whole after the bar that decoding drew.
    std::string tested = runOnTerminal(dir.path(), "t arc", 40);
    EXPECT_NE(tested.find("1/1: ["), std::string::npos) << tested;
    EXPECT_NE(tested.find("\rTesting text.txt ok\r\n"), std::string::npos) << tested;
}

// Members decoded by workers: the main thread draws one bar over the whole command
// ("<done>/<members>: [") and blanks it before every line, which stays whole; the workers
// draw nothing of their own.
TEST(ProgressLineTest, ParallelExtractDrawsOneBarForTheWholeCommand) {
    ScratchDir dir;
    for (int f = 0; f < 6; ++f) {
        std::string text;
        for (int i = 0; text.size() < 120000; ++i)
            text += "line " + std::to_string((i + f) * 7919 % 100003) + " of text " + std::to_string(f) + "\n";
        writeFile(dir / "src" / ("text" + std::to_string(f) + ".txt"), text);
    }
    ASSERT_EQ(orvik(dir / "src", "a -j1 ../arc").status, 0);
    fs::create_directories(dir / "out");
    std::string output = runOnTerminal(dir / "out", "x -j3 ../arc", 80);
    EXPECT_NE(output.find("/6: ["), std::string::npos) << output;
    EXPECT_EQ(output.find("1/1: ["), std::string::npos) << "a group's own bar was drawn: " << output;
    for (int f = 0; f < 6; ++f) {
        const std::string line = "Extracting text" + std::to_string(f) + ".txt\r\n";
        size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        size_t lineStart = output.rfind('\n', at);
        std::string before = output.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at - lineStart - 1);
        if (before.find('[') != std::string::npos) {
            EXPECT_TRUE(before.size() > 2 && before.ends_with(" \r")) << "the bar was not blanked: '" << before << "'";
        }
    }
}

// The pieces of terminal output between carriage returns and line feeds that are text
// lines: progress drawings and blankings left out.
std::vector<std::string> textLines(const std::string& output, int& bars) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t k = 0; k <= output.size(); ++k) {
        if (k < output.size() && output[k] != '\r' && output[k] != '\n') continue;
        std::string piece = output.substr(start, k - start);
        start = k + 1;
        if (piece.find(": [") != std::string::npos && !piece.empty() && piece.back() == ']') {
            ++bars;
            continue;
        }
        if (piece.find_first_not_of(' ') == std::string::npos) continue;
        lines.push_back(piece);
    }
    return lines;
}

TEST(ProgressLineTest, AParallelAddDrawsTheCommandsLineBetweenWholeLines) {
    ScratchDir dir;
    for (int f = 0; f < 4; ++f) {
        std::string text;
        for (int i = 0; text.size() < 300000; ++i)
            text += "file " + std::to_string(f) + " line " + std::to_string(i * 7919 % 100003) + "\n";
        writeFile(dir / ("text" + std::to_string(f) + ".txt"), text);
    }
    auto serial = orvik(dir.path(), "a -v -j1 serial text0.txt text1.txt text2.txt text3.txt");
    ASSERT_EQ(serial.status, 0) << serial.output;
    int serialBars = 0;
    std::vector<std::string> expected = textLines(serial.output, serialBars);
    EXPECT_EQ(serialBars, 0);

    std::string output = runOnTerminal(dir.path(), "a -v -j4 parallel text0.txt text1.txt text2.txt text3.txt", 80);
    int bars = 0;
    EXPECT_EQ(textLines(output, bars), expected) << output;
    // Drawn by the main thread for the whole command: the file it waits for of the four.
    EXPECT_GT(bars, 0) << output;
    EXPECT_NE(output.find("/4: ["), std::string::npos) << output;
}

}  // namespace
