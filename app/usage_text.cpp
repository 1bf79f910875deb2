/*
 * Builds the banner, usage and version texts as strings; printing is left to the caller.
 * isOrvikExp chooses between two sets of pieces, and usageText joins the banner, the usage line,
 * the commands and the switches in the order they are shown. Pieces common to both programs are
 * shared constants, while lines that differ, if only by a capital letter, are written out in the
 * branches. formatted fills in the version and date.
 */
#include "app/usage_text.h"

#include <cstdio>

#include "base/program_kind.h"

namespace {

// Takes two numbers and a date, so it must go to formatted with a minor of 0 or more.
constexpr const char* orvikBannerFormat =
    "Orvik!, PPMII based archiver\tversion:  %d.%02d, %s\n"
    "\t\t\t\tauthor:   the Orvik project\n"
    "\t\t\t\thomepage: the orvik repository, README.md\n"
    "\t\t\t\tcontact:  the orvik repository's issue tracker\n";

// Takes one number and a date, so it needs a negative minor; %.3d pads 21 to 021, which shows as
// 0.021.
constexpr const char* orvikExpBannerFormat =
    "Orvik! the experimental archiver\nversion:  0.%.3d, %s\n"
    "author:   the Orvik project\n"
    "homepage: the orvik repository, README.md\n";

constexpr const char* usageLine =
    "\nusage:    orvik <command> [switches] <archive> [files] [@lists] [extract path/]\n\n";

// Continues the command list, whose first line with the heading is added by usageText because its
// capital differs between the programs.
constexpr const char* commandLinesAfterFirst =
    "          x/e\t\textract files from archive with/without path names\n"
    "          l/v\t\tlist/view archive\n"
    "          d\t\tdelete files from archive\n\n";

// Carries the "switches:" heading, so it has to come first among the switch blocks of its branch.
constexpr const char* orvikModelSwitches =
    "switches: o<N>:\t\tuse order N PPM model, N=2..256, default 32\n"
    "          m<N>:\t\tuse N Mb of memory, N = 16..1024, default 256\n";

// Both programs code several files at once.
constexpr const char* workersSwitch = "          j<N>:\t\tcode N files at once, N = 1..64, default all CPUs\n";

constexpr const char* commonSwitches =
    "          v\t\tverbose output\n"
    "          r\t\trecurse subdirectories\n"
    "          y\t\tassume 'yes' on all queries\n"
    "          x<mask|@list> exclude files matching mask (or masks from list file)\n"
    "          i<N>:\t\tuse interleave N, N = 1..65535, default auto\n";

constexpr const char* orvikExpEngineSwitches =
    "          d<N>:\t\tuse scan depth N, N = 0..32, default 32\n"
    "          w<N>:\t\tuse window size 2^N, N = 20..25, default 22\n";

constexpr const char* transformSwitches =
    "          tt<+|->:\tenable/disable text tricks, default auto\n"
    "          te<+|->:\tenable/disable exe tricks, default auto\n"
    "          ta<N>:\tset frame size, N = 32,64..4096, default 4096 samples\n"
    "          ta-:\t\tdisable audio codec\n"
    "          ts:\t\tdisable PE segmentation, default enabled\n"
    "          tl:\t\tdisable eoln coder, default auto\n";

// A negative minor means that the format has a single number before the date. The choice must
// match the format's conversions, since a mismatch is undefined behaviour in snprintf. Text beyond
// 511 characters would be cut off, so a longer banner needs a larger buffer.
std::string formatted(const char* format, int number, int minor, const char* date) {
    char buffer[512];
    if (minor < 0)
        std::snprintf(buffer, sizeof buffer, format, number, date);
    else
        std::snprintf(buffer, sizeof buffer, format, number, minor, date);
    return buffer;
}

}  // namespace

std::string versionText() {
    // These formats repeat the opening of the two banners, and the numbers and dates stand again
    // in usageText, so a version change has to be made in both functions.
    if (isOrvikExp()) return formatted("Orvik! the experimental archiver\nversion:  0.%.3d, %s\n", 21, -1, " 6 Jan 2004");
    return formatted("Orvik!, PPMII based archiver\tversion:  %d.%02d, %s\n", 0, 23, "21 Sep 2004");
}

std::string usageText() {
    std::string text;
    if (isOrvikExp()) {
        text = formatted(orvikExpBannerFormat, 21, -1, " 6 Jan 2004");
        text += usageLine;
        text += "Commands: a/m\t\tadd/move files to archive\n";
        text += commandLinesAfterFirst;
        // In this branch the heading sits on the line for "-", which therefore comes before the
        // other switches.
        text += "Switches: -\t\tstop switch parsing\n";
        text += commonSwitches;
        text += orvikExpEngineSwitches;
        text += workersSwitch;
        text += "          s[N]:\t\tsolid: code files of one kind together, units of N Mb, default 64\n";
        text += transformSwitches;
        text += "          p<TP>:\tassociate preset P with data type T\n";
    } else {
        text = formatted(orvikBannerFormat, 0, 23, "21 Sep 2004");
        text += usageLine;
        text += "commands: a/m\t\tadd/move files to archive\n";
        text += commandLinesAfterFirst;
        text += orvikModelSwitches;
        text += workersSwitch;
        text += "          s[N]:\t\tsolid: code files of one kind together, units of N Mb, default 64\n";
        text += "          -\t\tstop switch parsing\n";
        text += commonSwitches;
        text += transformSwitches;
        text += "          td:\t\tkeep detected transforms untried, default tried\n";
    }
    return text;
}
