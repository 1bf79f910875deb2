// Entry point of orvik-exp; the front end lives in the app library. The PPM* add and
// extract operations are not built yet, so those commands end with an error saying so.
#include "app/command_dispatch.h"
#include "app/program_entry.h"
#include "base/program_kind.h"

int main(int argc, char** argv) {
    programKind = ProgramKind::OrvikExp;
    return runProgram(argc, argv, EngineOperations{});
}
