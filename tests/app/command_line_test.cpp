// Plain arguments after the switches: command letters, argument counts, default masks,
// the archive's default extension and the extraction path of x and e.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/test_support.h"

namespace {

struct Parsed {
    bool run = false;
    CommandRequest request;
};

// The vector is taken by value because readCommandLine gets writable char pointers into its
// strings. They stay valid only until this function returns, so the results have to be read from
// the request. Only the count bounds argv here; no null pointer follows the last argument.
Parsed read(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "orvik");
    std::vector<char*> argv;
    // The pointers are collected only after the program name has been inserted, since the
    // insertion moves the strings and would leave earlier pointers dangling.
    for (auto& a : arguments) argv.push_back(a.data());
    Parsed parsed;
    parsed.run = readCommandLine(int(argv.size()), argv.data(), parsed.request);
    return parsed;
}

// The command is the lower-cased first letter of its word, so "Move" gives 'm'. It is recorded
// even when the line is refused: "d" with an archive but no mask yields 'd' and false. No argument
// at all leaves ' ', while an empty one gives '\0'.
TEST(CommandLineTest, CommandLettersAndArgumentCounts) {
    struct Case {
        std::vector<std::string> arguments;
        bool run;
        char command;
    } cases[] = {
        {{}, false, ' '},
        {{"a"}, false, 'a'},
        {{"add", "arc"}, true, 'a'},
        {{"Move", "arc"}, true, 'm'},
        {{"X", "arc"}, true, 'x'},
        {{"e", "arc"}, true, 'e'},
        {{"list", "arc"}, true, 'l'},
        {{"v", "arc"}, true, 'v'},
        {{"d", "arc"}, false, 'd'},
        {{"d", "arc", "*.txt"}, true, 'd'},
        {{"q", "arc"}, false, 'q'},
        {{"", "arc"}, false, '\0'},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the case without arguments needs a label of
        // its own.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        Parsed p = read(c.arguments);
        EXPECT_EQ(p.run, c.run);
        EXPECT_EQ(p.request.command, c.command);
    }
}

// Only a dot in the last path component counts as an extension: "backup.2004/arc" still gets
// ".kq", "backup.old" stays as typed.
TEST(CommandLineTest, ArchiveNameGetsDefaultExtension) {
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"backup", "backup.kq"},
        {"backup.old", "backup.old"},
        {"backup.2004/arc", "backup.2004/arc.kq"},
        {"/tmp/x.y/arc", "/tmp/x.y/arc.kq"},
    };
    for (const Case& c : cases) {
        Parsed p = read({"a", c.typed});
        EXPECT_EQ(p.request.archiveName, c.expected);
    }
}

// The closing separator is dropped and the others become backslashes, so "out/sub/" gives
// "out\sub", while a lone "/" is kept as the root. With a or l, or when another argument follows,
// "dest/" remains an ordinary mask. defaultMask is true exactly where no mask is left over.
TEST(CommandLineTest, ExtractionPathIsTheLastArgumentEndingInASeparator) {
    struct Case {
        std::vector<std::string> arguments;
        const char* extractPath;
        std::vector<std::string> masks;
        bool defaultMask;
    } cases[] = {
        {{"x", "arc", "dest/"}, "dest", {}, true},
        {{"x", "arc", "dest\\"}, "dest", {}, true},
        {{"e", "arc", "*.txt", "out/sub/"}, "out\\sub", {"*.txt"}, false},
        {{"x", "arc", "/tmp/out/"}, "\\tmp\\out", {}, true},
        {{"x", "arc", "/"}, "\\", {}, true},
        {{"x", "arc", "dest/", "a.txt"}, "", {"dest/", "a.txt"}, false},
        {{"a", "arc", "dest/"}, "", {"dest/"}, false},
        {{"l", "arc", "dest/"}, "", {"dest/"}, false},
        {{"x", "arc"}, "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Parsed p = read(c.arguments);
        ASSERT_TRUE(p.run);
        EXPECT_EQ(p.request.extractPath, c.extractPath);
        EXPECT_EQ(p.request.maskArguments, c.masks);
        EXPECT_EQ(p.request.defaultMask, c.defaultMask);
    }
}

TEST(CommandLineTest, SelectionComesFromArgumentsAndListFiles) {
    testing_support::ScratchDir dir;
    // Three names come out of this text: the empty line is skipped, the space before b.txt is
    // kept, and the carriage return is dropped.
    testing_support::writeWholeFile(dir / "list", std::string("docs/*.txt\n\n b.txt\r\n./c/\n"));
    std::string listArgument = (dir / "list").string();
    listArgument.insert(0, 1, '@');
    // Archive commands: a plain name also selects what lies below it; masks do not.
    Parsed p = read({"x", "arc", "one/two", "././three//", listArgument, "-x", ".", "dest/"});
    ASSERT_TRUE(p.run);
    NameSelection selection;
    fillSelection(p.request, selection);
    const struct {
        const char* stored;
        bool tree;
    } expected[] = {{"one\\two", true}, {"three", true}, {"docs\\*.txt", false}, {" b.txt", true},
                    {"c", true},         {"-x", true},    {"*", false}};
    // A wrong count has to end the test here, because the loop below indexes seven entries.
    ASSERT_EQ(selection.count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(selection.storedAt(i), expected[i].stored) << i;
        EXPECT_EQ(selection.treeAt(i), expected[i].tree) << i;
    }
    // Nothing selected yet: every typed name is reported, as typed.
    EXPECT_EQ(selection.unmatched(),
              (std::vector<std::string>{"one/two", "././three//", "docs/*.txt", " b.txt", "./c/", "-x", "."}));
    StringList none;
    // selects() also records which names matched, so the full unmatched list had to be checked
    // first. It goes on after the first match: both "one/two" and "." are marked by this one call.
    EXPECT_TRUE(selection.selects("one\\two\\deeper\\file", none));
    // "one/two" and "." have now selected something.
    EXPECT_EQ(selection.unmatched(), (std::vector<std::string>{"././three//", "docs/*.txt", " b.txt", "./c/", "-x"}));
    NameSelection justOne;
    justOne.add("one\\two", "one/two", true);
    EXPECT_FALSE(justOne.selects("one\\twofold", none));
    EXPECT_FALSE(justOne.selects("x\\one\\two\\file", none)) << "a tree is anchored at the top";
    EXPECT_TRUE(justOne.selects("x\\one\\two", none)) << "the mask still matches a tail";

    Parsed defaults = read({"x", "arc", "dest/"});
    NameSelection everything;
    fillSelection(defaults.request, everything);
    ASSERT_EQ(everything.count(), 1);
    EXPECT_STREQ(everything.storedAt(0), "*");
    EXPECT_TRUE(everything.unmatched().empty()) << "the default mask is never reported";
}

}  // namespace
