#pragma once
// The shared entry of orvik and orvik-exp; programKind is set before it runs. Returns the
// process exit status: 0 after success and after the usage text, 1 after an error.
struct EngineOperations;

int runProgram(int argc, char** argv, const EngineOperations& engine);
