// Entry point of orvik-exp; the front end lives in the app library.
#include "app/command_dispatch.h"
#include "app/exp_operations.h"
#include "app/program_entry.h"
#include "base/program_kind.h"

int main(int argc, char** argv) {
    programKind = ProgramKind::OrvikExp;
    EngineOperations engine;
    engine.addFiles = &addFilesExp;
    engine.extractFiles = &extractFilesExp;
    return runProgram(argc, argv, engine);
}
