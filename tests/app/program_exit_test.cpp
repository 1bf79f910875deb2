// What the programs print at start and how they end: verbose start lines, errors and
// exit status.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::runCommand;
using testing_support::ScratchDir;

std::string program(const char* name) { return (binaryDir() / name).string(); }

TEST(ProgramExitTest, StartLinesErrorsAndStatus) {
    ScratchDir dir;
    std::string missing = (dir / "missing").string();
    struct Case {
        std::string commandLine;
        int status;
        std::string output;
    } cases[] = {
        {program("orvik") + " -v -o1 -m0 l " + missing, 1,
         "ppm memory: 1Mb, auxiliary memory: 39Mb\n\nWARNING: order was clipped to 2\n"
         "WARNING: memory pool size was clipped to 1\nError: Cannot open source archive\n"},
        {program("orvik") + " -v l " + missing, 1,
         "ppm memory: 256Mb, auxiliary memory: 39Mb\nError: Cannot open source archive\n"},
        {program("orvik") + " -o1 l " + missing, 1, "Error: Cannot open source archive\n"},
        {program("orvik") + " d " + missing + " x", 1, "Error: Cannot open source archive\n"},
        {program("orvik") + " a -q x", 1, "Error: Unknown switch\n"},
        {program("orvik") + " l -- -q", 1, "Error: Cannot open source archive\n"},
        {program("orvik-exp") + " -v -w30 x", 0, ""},
        {program("orvik-exp") + " a -m4 x", 1, "Error: Unknown switch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        auto result = runCommand(c.commandLine + " </dev/null");
        EXPECT_EQ(result.status, c.status);
        if (c.output.empty())
            EXPECT_EQ(result.output.rfind("\nWARNING: window size was clipped to 24\nOrvik! the experimental", 0), 0u)
                << result.output;
        else
            EXPECT_EQ(result.output, c.output);
    }
}

}  // namespace
