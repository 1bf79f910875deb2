// What the programs print at start and how they end: verbose start lines, errors and
// exit status.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::runCommandSplit;
using testing_support::ScratchDir;

std::string program(const char* name) { return (binaryDir() / name).string(); }

TEST(ProgramExitTest, StartLinesErrorsAndStatus) {
    ScratchDir dir;
    std::string missing = (dir / "missing").string();
    // The memory line is ordinary output; clipping warnings and errors go to standard error.
    struct Case {
        std::string commandLine;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {program("orvik") + " -v -o1 -m0 l " + missing, 1, "ppm memory: 1Mb, auxiliary memory: 39Mb\n",
         "\nWARNING: order was clipped to 2\nWARNING: memory pool size was clipped to 1\n"
         "Error: Cannot open source archive\n"},
        {program("orvik") + " -v l " + missing, 1, "ppm memory: 256Mb, auxiliary memory: 39Mb\n",
         "Error: Cannot open source archive\n"},
        {program("orvik") + " -o1 l " + missing, 1, "", "Error: Cannot open source archive\n"},
        {program("orvik") + " d " + missing + " x", 1, "", "Error: Cannot open source archive\n"},
        {program("orvik") + " a -q x", 1, "", "Error: Unknown switch\n"},
        {program("orvik") + " l -- -q", 1, "", "Error: Cannot open source archive\n"},
        {program("orvik-exp") + " a -m4 x", 1, "", "Error: Unknown switch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        auto result = runCommandSplit(c.commandLine + " </dev/null");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(ProgramExitTest, UsageForAWrongLineFailsAfterTheWarnings) {
    // x without an archive name: the start warnings, then the usage text, status 1.
    auto result = runCommandSplit(program("orvik-exp") + " -v -w30 x </dev/null");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nWARNING: window size was clipped to 24\n");
    EXPECT_EQ(result.out.rfind("Orvik! the experimental", 0), 0u) << result.out;
}

}  // namespace
