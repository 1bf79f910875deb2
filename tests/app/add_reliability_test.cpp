// Add and move when sources misbehave: a file that changes while it is compressed fails
// alone (move keeps it, the other files go on), and a source that cannot be read or
// deleted is named with the system's reason and ends the command with status 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

// Repeatable text of at least the given size. Whole lines of at most 43 bytes are appended, so the
// result can exceed the size by up to 42 bytes. The changing number keeps the lines from being
// identical.
std::string slowText(size_t bytes) {
    std::string text;
    uint32_t seed = 7;
    while (text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        text += "entry " + std::to_string(seed % 100000) + " of a log that is being written\n";
    }
    return text;
}

// The archive, the writer's flag file and the output folder sit beside src, so a command that adds
// everything in src does not meet them.
class AddReliabilityTest : public ::testing::Test {
protected:
    fs::path src() const { return dir / "src"; }
    ScratchDir dir;
};

TEST_F(AddReliabilityTest, FileWrittenWhileCompressedFailsAloneAndMoveKeepsIt) {
    writeFile(src() / "growing.log", slowText(1500000));
    writeFile(src() / "steady.txt", "stays the same\n");
    // Appends for as long as the move runs; the writer stops when its flag file goes.
    std::string writer = "cd " + quoted(src()) + " && touch ../writing && (while [ -e ../writing ]; do " +
                         "echo more >> growing.log; sleep 0.005; done) & ";
    // The & puts the writer's whole list into the background, its cd included, so this command
    // changes directory itself. The status is saved at once because rm and wait would overwrite
    // it. Removing the flag ends the writer's loop, and wait makes sure that nothing is appended
    // any more when the checks below run.
    auto result = testing_support::runCommand(writer + "cd " + quoted(src()) + " && " +
                                              quoted(testing_support::binaryDir() / "orvik") +
                                              " m ../arc growing.log steady.txt < /dev/null 2>&1; status=$?; rm -f ../writing;" +
                                              " wait; exit $status");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: changed while being compressed: growing.log\n"), std::string::npos)
        << result.output;
    EXPECT_TRUE(fs::exists(src() / "growing.log"));
    // Its deletion shows that the failure of growing.log did not stop the move of the file after
    // it.
    EXPECT_FALSE(fs::exists(src() / "steady.txt"));
    auto listed = orvik(dir.path(), "l arc");
    EXPECT_EQ(listed.output.find("growing.log"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("steady.txt"), std::string::npos) << listed.output;
    fs::create_directories(dir / "out");
    EXPECT_EQ(orvik(dir.path(), "x arc out/").status, 0);
    EXPECT_EQ(readFile(dir / "out" / "steady.txt"), "stays the same\n");
}

TEST_F(AddReliabilityTest, UnchangedReplacementKeepsTheOldMemberWhenTheNewOneFails) {
    writeFile(src() / "growing.log", "first version\n");
    ASSERT_EQ(orvik(src(), "a ../arc").status, 0);
    writeFile(src() / "growing.log", slowText(1500000));
    std::string writer = "cd " + quoted(src()) + " && touch ../writing && (while [ -e ../writing ]; do " +
                         "echo more >> growing.log; sleep 0.005; done) & ";
    // -y is needed because standard input is empty: the overwrite question would be answered with
    // no, and the old member would stay without the new file ever being compressed.
    auto result = testing_support::runCommand(writer + "cd " + quoted(src()) + " && " +
                                              quoted(testing_support::binaryDir() / "orvik") +
                                              " a -y ../arc < /dev/null 2>&1; status=$?; rm -f ../writing; wait; exit $status");
    EXPECT_EQ(result.status, 1) << result.output;
    fs::create_directories(dir / "out");
    EXPECT_EQ(orvik(dir.path(), "x arc out/").status, 0);
    // The old bytes must come back: a failed replacement may neither drop the member nor store a
    // partial one.
    EXPECT_EQ(readFile(dir / "out" / "growing.log"), "first version\n");
}

TEST_F(AddReliabilityTest, UnreadableAndUndeletableSourcesAreNamedWithTheirReason) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    writeFile(src() / "locked.txt", "no reading\n", fs::perms(0000));
    writeFile(src() / "fine.txt", "readable\n");
    auto result = orvik(src(), "a ../arc locked.txt fine.txt");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot open file: locked.txt: Permission denied\n"), std::string::npos)
        << result.output;
    // The unreadable file was named first, yet the archive was still written with the other one.
    EXPECT_NE(orvik(dir.path(), "l arc").output.find("fine.txt"), std::string::npos);

    writeFile(src() / "kept" / "pinned.txt", "cannot go\n");
    // Deleting a file takes write permission on its directory, not on the file. pinned.txt stays
    // readable, so it can be stored and only the deletion fails.
    fs::permissions(src() / "kept", fs::perms(0555));
    result = orvik(src(), "m -r ../arc2 kept/pinned.txt");
    // Restored before the checks, so that the tree can be removed afterwards even if one of them
    // fails.
    fs::permissions(src() / "kept", fs::perms(0755));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot delete kept/pinned.txt: Permission denied\n"), std::string::npos)
        << result.output;
    EXPECT_TRUE(fs::exists(src() / "kept" / "pinned.txt"));
}

}  // namespace
