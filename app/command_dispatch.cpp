#include "app/command_dispatch.h"

#include <string>

#include "app/settings.h"
#include "base/error.h"
#include "base/hat.h"

namespace {

[[noreturn]] void notAvailable(const char* what) {
    raiseError(std::string("the ") + what + " command is not available yet");
}

}  // namespace

void runRequest(const CommandRequest& request) {
    StringList includeMasks;
    fillIncludeMasks(request, includeMasks);
    switch (request.command) {
    case 'm':
        settings.moveSources = true;
        notAvailable("move");
    case 'a': notAvailable("add");
    case 'e':
        settings.noPaths = true;
        notAvailable("extract");
    case 'x': notAvailable("extract");
    case 'v':
        settings.viewMode = true;
        notAvailable("list");
    case 'l': notAvailable("list");
    case 'd': notAvailable("delete");
    default: raiseError("unknown command");
    }
}
