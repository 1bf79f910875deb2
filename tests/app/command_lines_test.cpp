// Whole command lines run on a small tree, each with the exit status, standard output and
// standard error it must give: selection by directory, ./name and dir/name, names that
// select nothing, list files, wrong command lines, help and version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::runCommandSplit;
using testing_support::ScratchDir;

// tree/a.txt, tree/notes.md, tree/sub/b.txt, tree/sub/deep/c.txt; commands run in tree.
void makeTree(const fs::path& tree) {
    // No directory is made here, so the tree relies on writeFile creating missing parents.
    writeFile(tree / "a.txt", "a\n");
    writeFile(tree / "notes.md", "notes\n");
    writeFile(tree / "sub" / "b.txt", "b\n");
    writeFile(tree / "sub" / "deep" / "c.txt", "c\n");
}

// The arguments go to the shell unquoted, so a case can hold several words and must put masks in
// single quotes to keep the shell from expanding them. Input comes from /dev/null, so a question
// meets end of file instead of waiting for a key.
testing_support::SplitResult run(const fs::path& tree, const std::string& program, const std::string& arguments) {
    return runCommandSplit("cd " + quoted(tree) + " && " + quoted(testing_support::binaryDir() / program) + " " +
                           arguments + " </dev/null");
}

struct CommandCase {
    const char* name;       // the test's name
    bool archived;          // the whole tree is in ../arc.kq before the command runs
    const char* arguments;  // the program's arguments, run in the tree
    int status;
    // A null pointer asks for the usage text instead of an exact match; an empty string demands
    // silence.
    const char* out;
    // Compared in every case, so it must never be null.
    const char* err;
};

// Without this overload GoogleTest would describe a failing parameter by its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << "orvik " << c.arguments; }

// A name that selects nothing gives status 1 even when others succeed: with a.txt, nothing.c and
// '*.zz', a.txt is still added and two warnings follow. A name whose only match is excluded counts
// as found, so notes.md with -xnotes.md keeps status 0. Without -r, '*.txt' reaches a.txt alone;
// with it, the two files under sub as well.
const CommandCase commandCases[] = {
    {"DirectorySelectsWhatLiesBelow", false, "a ../arc sub", 0,
     "Adding sub\nAdding sub/b.txt\nAdding sub/deep\nAdding sub/deep/c.txt\n", ""},
    {"DirectoryWithSlash", false, "a ../arc sub/deep/", 0, "Adding sub/deep\nAdding sub/deep/c.txt\n", ""},
    {"DotSelectsTheWholeTree", false, "a ../arc .", 0,
     "Adding a.txt\nAdding notes.md\nAdding sub\nAdding sub/b.txt\nAdding sub/deep\nAdding sub/deep/c.txt\n", ""},
    {"LeadingDotSlashIsDropped", false, "a ../arc ./a.txt", 0, "Adding a.txt\n", ""},
    {"PathWithoutRecursion", false, "a ../arc sub/deep/c.txt", 0, "Adding sub/deep/c.txt\n", ""},
    {"MaskInADirectoryWithoutRecursion", false, "a ../arc 'sub/*.txt'", 0, "Adding sub/b.txt\n", ""},
    {"MaskWithoutRecursionStaysAtTheTop", false, "a ../arc '*.txt'", 0, "Adding a.txt\n", ""},
    {"MaskWithRecursion", false, "a -r ../arc '*.txt'", 0, "Adding a.txt\nAdding sub/b.txt\nAdding sub/deep/c.txt\n", ""},
    {"NameThatSelectsNothing", false, "a ../arc a.txt nothing.c '*.zz'", 1, "Adding a.txt\n",
     "WARNING: no match for nothing.c\nWARNING: no match for *.zz\n"},
    {"ExcludedNameIsNoMissingName", false, "a ../arc a.txt notes.md -xnotes.md", 0, "Adding a.txt\n", ""},
    {"NameAboveTheTreeIsNotAdded", false, "a ../arc ../arc.kq", 1, "", "WARNING: no match for ../arc.kq\n"},
    {"MissingListFile", false, "a ../arc @missing.lst", 1, "", "Error: Cannot open file\n"},
    {"UnknownCommand", false, "z ../arc", 1, nullptr, ""},
    {"CommandWithoutArchive", false, "x", 1, nullptr, ""},
    {"Help", false, "-h", 0, nullptr, ""},
    {"Version", false, "--version", 0, "Orvik!, PPMII based archiver\tversion:  0.23, 21 Sep 2004\n", ""},
    {"ExtractDirectory", true, "x ../arc sub/deep ../out/", 0, "Creating sub/deep\nExtracting sub/deep/c.txt\n", ""},
    {"ExtractNothing", true, "e ../arc none.txt ../out/", 1, "", "WARNING: no match for none.txt\n"},
    {"TestDirectory", true, "t ../arc ./sub", 0,
     "Testing sub/b.txt ok\nTesting sub/deep/c.txt ok\n2 member(s) tested, 0 failed\n", ""},
    {"TestNothing", true, "t ../arc '*.c'", 1, "0 member(s) tested, 0 failed\n", "WARNING: no match for *.c\n"},
    {"DeleteDirectory", true, "d ../arc sub", 0, "", ""},
    {"DeleteNothing", true, "d ../arc sub/none", 1, "", "WARNING: no match for sub/none\n"},
    {"MoveNothing", false, "m ../arc none", 1, "", "WARNING: no match for none\n"},
    {"ExpTestDirectory", true, "t ../arc ./sub", 0,
     "Testing sub/b.txt ok\nTesting sub/deep/c.txt ok\n2 member(s) tested, 0 failed\n", ""},
    {"ExpTestsNoOrvikArchive", true, "t ../orvik", 1, "", "Error: Unsupported codec\n"},
};

class CommandLinesTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLinesTest, StatusAndBothStreams) {
    const CommandCase& c = GetParam();
    ScratchDir dir;
    fs::path tree = dir / "tree";
    makeTree(tree);
    // Cases whose name begins with Exp run orvik-exp, on an archive of its own; ../orvik.kq
    // is always one of orvik's.
    std::string program = std::string(c.name).rfind("Exp", 0) == 0 ? "orvik-exp" : "orvik";
    // Both archives are made afresh for each case, so a delete case cannot affect a later one. The
    // second is there for the case in which orvik-exp has to refuse an archive written by orvik.
    if (c.archived) {
        ASSERT_EQ(run(tree, program, "a -r ../arc").status, 0);
        ASSERT_EQ(run(tree, "orvik", "a -r ../orvik").status, 0);
    }
    auto result = run(tree, program, c.arguments);
    EXPECT_EQ(result.status, c.status);
    if (c.out != nullptr) {
        EXPECT_EQ(result.out, c.out);
    } else {
        // The leading newline requires the usage line to start a line of its own below some other
        // output. Help and wrong command lines share this check and differ in status, 0 against 1.
        EXPECT_NE(result.out.find("\nusage:    orvik <command>"), std::string::npos) << result.out;
    }
    EXPECT_EQ(result.err, c.err);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandLinesTest, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The delete case in the table checks only status and silence. Here a following t shows what is
// left: sub/b.txt and sub/deep/c.txt are gone, and two of the four files remain.
TEST(CommandLinesTest, DeleteByDirectoryRemovesWhatLiesBelowIt) {
    ScratchDir dir;
    fs::path tree = dir / "tree";
    makeTree(tree);
    ASSERT_EQ(run(tree, "orvik", "a -r ../arc").status, 0);
    ASSERT_EQ(run(tree, "orvik", "d ../arc sub").status, 0);
    EXPECT_EQ(run(tree, "orvik", "t ../arc").out,
              "Testing a.txt ok\nTesting notes.md ok\n2 member(s) tested, 0 failed\n");
}

// Putting the updated archive in place under the link's own name would turn the link into a
// regular file and leave store/real.kq with its old members. Each update is therefore followed by
// a check that the link is still one, and the first also by a test of the target itself.
TEST(CommandLinesTest, ArchiveThroughASymbolicLinkIsUpdatedAtItsTarget) {
    ScratchDir dir;
    fs::path tree = dir / "tree";
    makeTree(tree);
    fs::create_directories(dir / "store");
    ASSERT_EQ(run(tree, "orvik", "a ../store/real a.txt").status, 0);
    // A relative link target is resolved from the directory that holds the link, not from the tree
    // where the commands run.
    fs::create_symlink("store/real.kq", dir / "link.kq");
    ASSERT_EQ(run(tree, "orvik", "a ../link notes.md").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.kq"));
    EXPECT_EQ(run(tree, "orvik", "t ../store/real").out,
              "Testing a.txt ok\nTesting notes.md ok\n2 member(s) tested, 0 failed\n");
    ASSERT_EQ(run(tree, "orvik", "d ../link a.txt").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.kq"));
    EXPECT_EQ(run(tree, "orvik", "t ../link").out, "Testing notes.md ok\n1 member(s) tested, 0 failed\n");
}

// Each letter is two bytes in UTF-8. Read as two separate keys, they would make the program ask
// again, so the question has to appear exactly once. The letters share their keys with Y and N on
// the Russian keyboard layout.
TEST(CommandLinesTest, CyrillicAnswerFromAUtf8TerminalIsOneKey) {
    struct Case {
        const char* key;
        const char* content;  // of a.txt after extraction
    } cases[] = {{"\xD0\xBD", "a\n"}, {"\xD1\x82", "changed\n"}};  // н: yes, т: no
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ScratchDir dir;
        fs::path tree = dir / "tree";
        makeTree(tree);
        ASSERT_EQ(run(tree, "orvik", "a ../arc a.txt").status, 0);
        // The file on disk now differs from the archived "a\n", so its content after extraction
        // tells which answer was understood.
        writeFile(tree / "a.txt", "changed\n");
        auto result = orvik(tree, "x ../arc a.txt", c.key);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(countOf(result.output, overwriteQuestion()), 1) << result.output;
        EXPECT_EQ(readFile(tree / "a.txt"), c.content);
    }
}

}  // namespace
