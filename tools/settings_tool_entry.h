#pragma once
// Entry of a developer tool that runs the program's own pipeline: it starts from the default
// settings and reports a failure as the programs do, removing any scratch file it made.
#include <cstdio>
#include <exception>

#include "app/settings.h"
#include "base/temp_file_registry.h"

inline int runSettingsTool(int (*run)(int, char**), int argc, char** argv) {
    resetSettings(settings);
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::printf("Error: %s\n", error.what());
        tempFileRegistry.closeAndDeleteAll();
        return 1;
    }
}
