#include "app/command_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/archive_replacement.h"
#include "app/delete_operation.h"
#include "app/list_operation.h"
#include "app/member_errors.h"
#include "app/memory_lines.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "fs/delete_path.h"
#include "fs/directory_listing.h"
#include "fs/native_names.h"

namespace {

[[noreturn]] void notAvailable(const char* what) {
    raiseError(std::string("the ") + what + " command is not available yet");
}

// Prints "Deleting <name>" and removes each name. A source that cannot be removed is an
// error; a directory that still holds files the command did not take is simply kept.
void deleteMovedSources(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::printf("Deleting %s\n", toDisplayName(name).c_str());
        int reason = deletePathTellingWhy(name.c_str());
        if (reason != 0 && reason != ENOTEMPTY)
            reportMemberError(("Cannot delete " + toDisplayName(name) + ": " + std::strerror(reason)).c_str());
    }
    std::fflush(stdout);
}

// The new archive reaches the disk before it takes the old one's name.
void closeAndReplace(ArchiveFile& oldArchive, ArchiveFile& newArchive, const std::string& archiveName) {
    std::string newArchiveName = newArchive.name;
    newArchive.file.flush();
    newArchive.closeArchive();
    oldArchive.closeArchive();
    replaceArchive(newArchiveName, archiveName);
}

void runAdd(const CommandRequest& request, const StringList& includeMasks, const EngineOperations& engine) {
    if (engine.addFiles == nullptr) notAvailable(settings.moveSources ? "move" : "add");
    if (isOrvikExp() && settings.verbose) {
        std::fputs(ppmStarMemoryLine(settings.windowLog).c_str(), stdout);
        std::fflush(stdout);
    }
    ArchiveFile oldArchive;
    oldArchive.openArchive(request.archiveName, true);
    ArchiveFile newArchive;
    newArchive.createArchive();
    std::vector<std::string> movedSources;
    {
        DirectoryListing listing("", settings.recurse);
        std::string ownTemporary = newArchive.name.substr(newArchive.name.rfind('/') + 1);
        for (const ScanWarning& warning : listing.warnings()) {
            // The new archive itself is never added, and needs no warning.
            if (warning.reason == ScanWarning::Reason::TemporaryFile && warning.name == ownTemporary) continue;
            std::printf("%s\n", describeScanWarning(warning).c_str());
        }
        engine.addFiles(oldArchive, newArchive, listing, includeMasks, movedSources);
    }
    closeAndReplace(oldArchive, newArchive, request.archiveName);
    // Sources go only once the archive that holds them is in place.
    deleteMovedSources(movedSources);
    raiseIfErrorsReported();
}

void runDelete(const CommandRequest& request, const StringList& includeMasks) {
    ArchiveFile oldArchive;
    oldArchive.openArchive(request.archiveName, false);
    ArchiveFile newArchive;
    newArchive.createArchive();
    deleteFiles(oldArchive, newArchive, includeMasks);
    closeAndReplace(oldArchive, newArchive, request.archiveName);
}

void runExtract(const CommandRequest& request, const StringList& includeMasks, const EngineOperations& engine) {
    if (engine.extractFiles == nullptr) notAvailable("extract");
    settings.extractPath = request.extractPath;
    ArchiveFile archive;
    archive.openArchive(request.archiveName, false, DamagePolicy::Report);
    reportArchiveFindings(archive);
    engine.extractFiles(archive, includeMasks);
    archive.closeArchive();
    raiseIfErrorsReported();
}

void runList(const CommandRequest& request, const StringList& includeMasks) {
    ArchiveFile archive;
    archive.openArchive(request.archiveName, false, DamagePolicy::Report);
    reportArchiveFindings(archive);
    listArchive(archive, includeMasks);
    archive.closeArchive();
    raiseIfErrorsReported();
}

}  // namespace

void runRequest(const CommandRequest& request, const EngineOperations& engine) {
    StringList includeMasks;
    fillIncludeMasks(request, includeMasks);
    switch (request.command) {
    case 'm':
        settings.moveSources = true;
        runAdd(request, includeMasks, engine);
        return;
    case 'a': runAdd(request, includeMasks, engine); return;
    case 'e':
        settings.noPaths = true;
        runExtract(request, includeMasks, engine);
        return;
    case 'x': runExtract(request, includeMasks, engine); return;
    case 'v':
        settings.viewMode = true;
        runList(request, includeMasks);
        return;
    case 'l': runList(request, includeMasks); return;
    case 'd': runDelete(request, includeMasks); return;
    default: raiseError("unknown command");
    }
}
