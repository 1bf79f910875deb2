// Entry point of orvik; the front end lives in the app library.
#include "app/add_operation.h"
#include "app/command_dispatch.h"
#include "app/extract_operation.h"
#include "app/program_entry.h"
#include "app/solid_rewrite.h"
#include "archive/ppmii_solid_body_coder.h"
#include "base/program_kind.h"

int main(int argc, char** argv) {
    programKind = ProgramKind::Orvik;
    // Only the address is handed on, so the coder has static storage and stays valid throughout
    // runProgram.
    static const PpmiiSolidBodyCoder solidBodies;
    setSolidBodyCoder(&solidBodies);
    // The front end reaches this program's operations through these pointers, so they are set
    // before runProgram starts.
    EngineOperations engine;
    engine.addFiles = &addFiles;
    engine.extractFiles = &extractFiles;
    engine.testFiles = &testFiles;
    engine.keepSolidUnits = &keepSolidUnits;
    return runProgram(argc, argv, engine);
}
