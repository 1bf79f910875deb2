// Entry point of orvik; the front end lives in the app library.
#include "app/command_dispatch.h"
#include "app/program_entry.h"
#include "base/program_kind.h"

int main(int argc, char** argv) {
    programKind = ProgramKind::Orvik;
    // Add and extract join once the context model is in the build.
    return runProgram(argc, argv, EngineOperations{});
}
