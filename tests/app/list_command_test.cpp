// The programs' l, v and d commands, and how every command that reads an archive refuses a
// missing one or one of the other program, on archives built byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::binaryDir;
using testing_support::readWholeFile;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Counted in steps of 100 ns from 1601: 127402479000000000 / 10^7 is 12740247900 s, and taking off
// the 11644473600 s up to 1970 gives Unix time 1095774300.
constexpr uint64_t september2004 = 127402479000000000;  // 2004-09-21 13:45 UTC

// Changing into the scratch directory lets tests type bare archive names, TZ=UTC fixes the printed
// times on every machine, and /dev/null as input keeps a question from waiting for a key. The
// arguments reach the shell as they are, so a mask that could match a file there needs its own
// quotes.
testing_support::SplitResult runSplit(const ScratchDir& dir, const std::string& program,
                                      const std::string& arguments) {
    return testing_support::runCommandSplit("cd '" + dir.path().string() + "' && TZ=UTC '" +
                                            (binaryDir() / program).string() + "' " + arguments + " </dev/null");
}

// Error text is appended after the normal output, so a comparison with the exact listing also
// fails on an unexpected message.
std::string run(const ScratchDir& dir, const std::string& program, const std::string& arguments) {
    testing_support::SplitResult result = runSplit(dir, program, arguments);
    return result.out + result.err;
}

// Takes the header by value and returns it with a directory and a file appended. The second name
// leans on the first: a stored sharedPrefix of 2 keeps three characters, so "src" plus "\main.cpp"
// gives src\main.cpp.
Bytes twoMembers(Bytes bytes) {
    putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .creation = september2004, .tail = "src"});
    putEntry(bytes, Entry{.kind = 4, .write = september2004, .size = 64, .packed = 16, .sharedPrefix = 2,
                          .tail = "\\main.cpp"});
    // The block's length must equal the entry's packed size, 16. Its content is mere filler, since
    // these tests never unpack it.
    putBlock(bytes, Bytes(16, 7));
    return bytes;
}

// Parentheses matter here: with braces the string would hold two characters, the one with code 79
// and a dash.
const std::string rule(79, '-');

TEST(ListCommandTest, ListAndViewInBothPrograms) {
    ScratchDir dir;
    writeWholeFile(dir / "kq.kq", twoMembers(orvikHeader()));
    writeWholeFile(dir / "exp.kq", twoMembers(orvikExpHeader()));
    const std::string head = "File name                  Size     Packed   BPB     Date  Time  Attr    CRC32\n";
    const std::string expHead = "File name                  Size     Packed     Date  Time  Attr    CRC32\n";

    // The default extension is added to the name typed.
    EXPECT_EQ(run(dir, "orvik", "l kq"), "\nArchive kq.kq\n\n" + head + rule + "\n" +
                                             "src                           0          0 0.000 21-09-04 13:45 D.... 00000000\n"
                                             "main.cpp                     64         16 2.000 21-09-04 13:45 .A... AA55AA55\n" +
                                             rule + "\n         2 file(s)           64         16 1.000/2.000\n");
    // A mask typed with a slash matches the name stored with a backslash, and the directory itself
    // is not selected. BPB is packed bits per byte, 16 * 8 / 64 = 2.000. The first total is still
    // 1.000, because the mean (0 + 2) / 2 counts the unlisted directory too.
    EXPECT_EQ(run(dir, "orvik", "v kq.kq src/*"), "\nArchive kq.kq\n\n" + head + rule + "\n" +
                                                     "src/main.cpp\n"
                                                     "                             64         16 2.000 21-09-04 13:45 .A... AA55AA55\n" +
                                                     rule + "\n         1 file(s)           64         16 1.000/2.000\n");
    // Excluding src removes the entry of exactly that name; src\main.cpp below it is still listed.
    EXPECT_EQ(run(dir, "orvik-exp", "l exp -xsrc"), "\nArchive exp.kq\n\n" + expHead + rule + "\n" +
                                                       "main.cpp                     64         16 21-09-04 13:45 .A... AA55AA55\n" +
                                                       rule + "\n         1 file(s)           64         16\n");
}

TEST(ListCommandTest, DeleteRewritesTheArchiveInPlace) {
    const std::pair<const char*, Bytes> programs[] = {{"orvik", orvikHeader()}, {"orvik-exp", orvikExpHeader()}};
    for (const auto& [program, header] : programs) {
        ScratchDir dir;
        // The same two members follow either header, so one expected result, built from that
        // header, serves both programs.
        writeWholeFile(dir / "a.kq", twoMembers(header));
        // A mask, not the plain name: the directory's entry alone goes.
        EXPECT_EQ(run(dir, program, "d a 'sr[c]'"), "") << program;
        Bytes expected = header;
        // The surviving file had borrowed "src" from the entry now deleted. It therefore has to be
        // rewritten as kind 3 with its whole name in the tail, while its times, sizes and packed
        // block stay as they were.
        putEntry(expected, Entry{.kind = 3, .write = september2004, .size = 64, .packed = 16, .tail = "src\\main.cpp"});
        putBlock(expected, Bytes(16, 7));
        EXPECT_EQ(readWholeFile(dir / "a.kq"), expected) << program;
        // Nothing but the archive is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << program;
    }
}

TEST(ListCommandTest, CommandsRefuseMissingAndForeignArchives) {
    ScratchDir dir;
    writeWholeFile(dir / "kq.kq", twoMembers(orvikHeader()));
    writeWholeFile(dir / "exp.kq", twoMembers(orvikExpHeader()));
    // Each row pairs a program with the archive the other one understands and with the commands to
    // try on it; x and e are tried with orvik alone.
    const struct {
        const char* program;
        const char* foreign;
        std::vector<const char*> commands;
    } programs[] = {{"orvik", "exp", {"l", "v", "d", "x", "e"}}, {"orvik-exp", "kq", {"l", "v", "d"}}};
    for (const auto& p : programs) {
        for (const char* command : p.commands) {
            std::string masks = std::string(command) == "d" ? " src" : "";
            // The error alone, on standard error, and status 1.
            const std::pair<std::string, const char*> refusals[] = {
                {std::string(command) + " missing" + masks, "Error: Cannot open source archive\n"},
                {std::string(command) + " " + p.foreign + masks, "Error: Unsupported codec\n"},
            };
            for (const auto& [arguments, error] : refusals) {
                // Splitting the streams shows that the message goes to standard error and that no
                // listing heading was printed before the refusal.
                testing_support::SplitResult result = runSplit(dir, p.program, arguments);
                EXPECT_EQ(result.status, 1) << p.program << " " << arguments;
                EXPECT_EQ(result.out, "") << p.program << " " << arguments;
                EXPECT_EQ(result.err, error) << p.program << " " << arguments;
            }
        }
    }
    // A refused command, d included, must not leave a new archive under the missing name.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.kq"));
    // orvik's d was pointed at this archive with a mask that matches a member, so unchanged bytes
    // show that it was refused before any rewriting.
    EXPECT_EQ(readWholeFile(dir / "exp.kq"), twoMembers(orvikExpHeader()));
}

}  // namespace
