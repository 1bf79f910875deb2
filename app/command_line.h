#pragma once
// The plain arguments of a command line, after the switches are taken out: the command
// letter, the archive name, masks and list files, and for x and e the extraction path.
#include <string>
#include <vector>

#include "base/hat.h"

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

// The include masks of the request, in their stored form; list files are read here.
void fillIncludeMasks(const CommandRequest& request, StringList& masks);
