// Entry point of orvik-exp; the front end lives in the app library.
#include "app/program_entry.h"
#include "base/program_kind.h"

int main(int argc, char** argv) {
    programKind = ProgramKind::OrvikExp;
    return runProgram(argc, argv);
}
