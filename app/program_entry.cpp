/*
 * Runs one command from argv to exit status. Help and version requests are answered before any
 * setup; otherwise defaults are laid down, switches are parsed over them and copied to the codecs,
 * and the request goes to the engine. Errors arrive as exceptions and meet in one place, which
 * prints the message and yields 1.
 */
#include "app/program_entry.h"

#include <cstdio>
#include <cstring>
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
    std::fflush(stdout);
    if (!settings.warningText.empty()) std::fprintf(stderr, "%s\n", settings.warningText.c_str());
}

int reportError(const char* message) {
    // Flushed first so that output already printed comes before the error when both streams share
    // a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message);
    std::fflush(stderr);
    // An error thrown by a command skips runProgram's own call; by now unwinding has destroyed the
    // command's locals.
    finishTempFiles();
    return 1;
}

enum class InfoRequest { None, Help, Version };

// -h, --help and --version anywhere before the stop switch; every other argument that
// begins with "--" stops switch parsing, as it always did.
InfoRequest findInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) return InfoRequest::Help;
        if (std::strcmp(argument, "--version") == 0) return InfoRequest::Version;
        // Tested after the two long names, which share the prefix: "--help" is answered, but in
        // "-- --help" the scan ends at the first argument and the result is None.
        if (std::strncmp(argument, "--", 2) == 0) break;
    }
    return InfoRequest::None;
}

}  // namespace

int runProgram(int argc, char** argv, const EngineOperations& engine) {
    try {
        InfoRequest info = findInfoRequest(argc, argv);
        if (info != InfoRequest::None) {
            std::fputs(info == InfoRequest::Help ? usageText().c_str() : versionText().c_str(), stdout);
            std::fflush(stdout);
            return 0;
        }
        installInterruptCleanup();
        resetSettings(settings);
        int plainCount = parseSwitches(settings, argc, argv);
        applyCodecSwitches(settings);
        printStartLines();
        CommandRequest request;
        int status = 0;
        if (!readCommandLine(plainCount, argv, request)) {
            std::fputs(usageText().c_str(), stdout);
            // Asked for only when no command was given at all; a wrong command line fails.
            if (plainCount > 1) status = 1;
        } else {
            status = runRequest(request, engine);
        }
        removeInterruptCleanup();
        finishTempFiles();
        std::fflush(stdout);
        return status;
    } catch (const OrvikError& error) {
        return reportError(error.what());
    } catch (const std::bad_alloc&) {
        // Must precede std::exception, its base, whose handler would otherwise take it and print
        // the library's text.
        return reportError("Not enough memory");
    } catch (const std::exception& error) {
        return reportError(error.what());
    }
}
