#include "app/program_entry.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/command_dispatch.h"
#include "app/command_line.h"
#include "app/memory_lines.h"
#include "app/settings.h"
#include "app/switch_parser.h"
#include "app/usage_text.h"
#include "base/error.h"
#include "base/interrupt_cleanup.h"
#include "base/program_kind.h"

namespace {

void printStartLines() {
    if (!settings.verbose) return;
    if (!isOrvikExp())
        std::fputs(ppmMemoryLine(settings.memoryMb).c_str(), stdout);
    if (!settings.warningText.empty()) std::printf("%s\n", settings.warningText.c_str());
}

int reportError(const char* message) {
    std::printf("Error: %s\n", message);
    std::fflush(stdout);
    finishTempFiles();
    return 1;
}

}  // namespace

int runProgram(int argc, char** argv, const EngineOperations& engine) {
    try {
        installInterruptCleanup();
        resetSettings(settings);
        int plainCount = parseSwitches(settings, argc, argv);
        applyCodecSwitches(settings);
        printStartLines();
        CommandRequest request;
        if (!readCommandLine(plainCount, argv, request)) {
            std::fputs(usageText().c_str(), stdout);
        } else {
            runRequest(request, engine);
        }
        removeInterruptCleanup();
        finishTempFiles();
        std::fflush(stdout);
        return 0;
    } catch (const OrvikError& error) {
        return reportError(error.what());
    } catch (const std::bad_alloc&) {
        return reportError("Not enough memory");
    } catch (const std::exception& error) {
        return reportError(error.what());
    }
}
