#pragma once
// The plain arguments of a command line, after the switches are taken out: the command
// letter, the archive name, masks and list files, and for x and e the extraction path.
#include <string>
#include <vector>

#include "base/hat.h"
#include "fs/name_selection.h"

struct CommandRequest {
    char command = ' ';           // lower-case command letter; ' ' when there is none
    std::string archiveName;      // native path with the default extension
    std::string extractPath;      // stored form (`\`); empty for the current directory
    std::vector<std::string> maskArguments;  // as typed; "@name" names a list file
    bool defaultMask = false;     // no mask given: the command works on "*"
};

// Reads plain[0..plainCount-1] (plain[0] is the program name). False when the usage text
// is due: no command, an unknown letter, or fewer arguments than the command needs.
bool readCommandLine(int plainCount, char* const* plain, CommandRequest& request);


// A typed name in stored form made ready to match: "./" in front and a separator at the
// end are dropped, and "." alone stands for everything.
std::string normalizedName(const std::string& stored);

// The selection of the request: each typed name or list-file line is reported when it
// selects nothing, and a plain name that is a directory (on disk for a and m, in the
// archive for the other commands) selects everything below it too.
void fillSelection(const CommandRequest& request, NameSelection& selection);
