// The banner and usage text of both programs, byte for byte, as the programs print them.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using testing_support::binaryDir;
using testing_support::runCommandSplit;

// The pieces are joined by the compiler with nothing between them, so each carries its own
// newline, and a blank line is a second \n at the end of one piece or at the start of the next.
// The first piece is repeated as a literal in the --version row of usageCases, so a new version or
// date has to be changed in both places.
const char* const orvikUsage =
    "Orvik!, PPMII based archiver\tversion:  0.23, 21 Sep 2004\n"
    "\t\t\t\tauthor:   the Orvik project\n"
    "\t\t\t\thomepage: the orvik repository, README.md\n"
    "\t\t\t\tcontact:  the orvik repository's issue tracker\n"
    "\nusage:    orvik <command> [switches] <archive> [files] [@lists] [extract path/]\n\n"
    "commands: a/m\t\tadd/move files to archive\n"
    "          x/e\t\textract files from archive with/without path names\n"
    "          l/v\t\tlist/view archive\n"
    "          d\t\tdelete files from archive\n\n"
    "switches: o<N>:\t\tuse order N PPM model, N=2..256, default 32\n"
    "          m<N>:\t\tuse N Mb of memory, N = 16..1024, default 256\n"
    "          j<N>:\t\tcode N files at once, N = 1..64, default all CPUs\n"
    "          s[N]:\t\tsolid: code files of one kind together, units of N Mb, default 64\n"
    "          -\t\tstop switch parsing\n"
    "          v\t\tverbose output\n"
    "          r\t\trecurse subdirectories\n"
    "          y\t\tassume 'yes' on all queries\n"
    "          x<mask|@list> exclude files matching mask (or masks from list file)\n"
    "          i<N>:\t\tuse interleave N, N = 1..65535, default auto\n"
    "          tt<+|->:\tenable/disable text tricks, default auto\n"
    "          te<+|->:\tenable/disable exe tricks, default auto\n"
    "          ta<N>:\tset frame size, N = 32,64..4096, default 4096 samples\n"
    "          ta-:\t\tdisable audio codec\n"
    "          ts:\t\tdisable PE segmentation, default enabled\n"
    "          tl:\t\tdisable eoln coder, default auto\n"
    "          td:\t\tkeep detected transforms untried, default tried\n";

// A separate text, not a variant built from orvikUsage: the headings are capitalised, the banner
// puts the version on a line of its own, and d, w and p stand where orvik has o, m and td. A
// switch that both programs share, such as j or s, must therefore be edited twice. Here --version
// prints the first two lines, and its row in usageCases repeats them.
const char* const orvikExpUsage =
    "Orvik! the experimental archiver\nversion:  0.021,  6 Jan 2004\n"
    "author:   the Orvik project\n"
    "homepage: the orvik repository, README.md\n"
    "\nusage:    orvik <command> [switches] <archive> [files] [@lists] [extract path/]\n\n"
    "Commands: a/m\t\tadd/move files to archive\n"
    "          x/e\t\textract files from archive with/without path names\n"
    "          l/v\t\tlist/view archive\n"
    "          d\t\tdelete files from archive\n\n"
    "Switches: -\t\tstop switch parsing\n"
    "          v\t\tverbose output\n"
    "          r\t\trecurse subdirectories\n"
    "          y\t\tassume 'yes' on all queries\n"
    "          x<mask|@list> exclude files matching mask (or masks from list file)\n"
    "          i<N>:\t\tuse interleave N, N = 1..65535, default auto\n"
    "          d<N>:\t\tuse scan depth N, N = 0..32, default 32\n"
    "          w<N>:\t\tuse window size 2^N, N = 20..25, default 22\n"
    "          j<N>:\t\tcode N files at once, N = 1..64, default all CPUs\n"
    "          s[N]:\t\tsolid: code files of one kind together, units of N Mb, default 64\n"
    "          tt<+|->:\tenable/disable text tricks, default auto\n"
    "          te<+|->:\tenable/disable exe tricks, default auto\n"
    "          ta<N>:\tset frame size, N = 32,64..4096, default 4096 samples\n"
    "          ta-:\t\tdisable audio codec\n"
    "          ts:\t\tdisable PE segmentation, default enabled\n"
    "          tl:\t\tdisable eoln coder, default auto\n"
    "          p<TP>:\tassociate preset P with data type T\n";

// One run of one program. A row holds everything that differs between runs; the silence on
// standard error is demanded of all rows alike and so has no field.
struct UsageCase {
    const char* program;
    // Appended to the program's path as one string, so "a arc --help" reaches the program as three
    // arguments and "" as none.
    const char* arguments;
    // The whole of standard output, not a beginning of it: a --version row would fail if the usage
    // followed the version.
    const char* expected;
    // This alone tells help that was asked for from help printed for a wrong line, since both
    // print the same text.
    int status;
};

// Asked for (nothing, switches only, -h, --help anywhere before the stop switch): status 0.
// Printed because the line is wrong (an unknown letter, too few arguments, d without a
// mask): status 1. The text goes to standard output either way.
const UsageCase usageCases[] = {
    {"orvik", "", orvikUsage, 0},
    {"orvik", "-r -y", orvikUsage, 0},
    {"orvik", "-h", orvikUsage, 0},
    {"orvik", "a arc --help", orvikUsage, 0},
    {"orvik", "q archive", orvikUsage, 1},
    {"orvik", "a", orvikUsage, 1},
    {"orvik", "d archive", orvikUsage, 1},
    {"orvik", "--version", "Orvik!, PPMII based archiver\tversion:  0.23, 21 Sep 2004\n", 0},
    {"orvik-exp", "", orvikExpUsage, 0},
    {"orvik-exp", "-v", orvikExpUsage, 0},
    {"orvik-exp", "--help", orvikExpUsage, 0},
    {"orvik-exp", "d archive", orvikExpUsage, 1},
    {"orvik-exp", "-r --version", "Orvik! the experimental archiver\nversion:  0.021,  6 Jan 2004\n", 0},
};

TEST(UsageTextTest, PrintedByteForByteOnStandardOutput) {
    for (const UsageCase& c : usageCases) {
        // The checks below do not end the loop when they fail, so the trace is what names the
        // command line a failure belongs to.
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        // Standard input comes from /dev/null, so a program that tried to ask a question would
        // read end of file instead of holding up the test.
        auto result = runCommandSplit((binaryDir() / c.program).string() + " " + c.arguments + " </dev/null");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.expected);
        // Holds for the status 1 rows too: a wrong command line is reported by its status and the
        // usage text, with nothing on standard error.
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
