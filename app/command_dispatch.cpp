#include "app/command_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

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
#include "platform/file_metadata.h"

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

// The file name of the new archive being written: the scan meets it, and it needs no
// warning (it is never added).
std::string ownTemporaryName;

void printScanWarnings(const DirectoryListing& listing) {
    std::fflush(stdout);
    for (const ScanWarning& warning : listing.warnings()) {
        if (warning.reason == ScanWarning::Reason::TemporaryFile && warning.name == ownTemporaryName) continue;
        std::fprintf(stderr, "%s\n", describeScanWarning(warning).c_str());
    }
}

// A typed path that stays inside the current tree: relative, without "..".
bool staysBelow(const std::string& name) {
    if (name.empty() || name[0] == '\\') return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool isDirectoryOnDisk(const std::string& name) {
    uint32_t attributes = platform::getFileAttributes(name.c_str());
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) != 0;
}

// Names the scan of the current directory misses but the typed names reach: a named
// directory and everything below it, a file named by its path, and for a mask such as
// docs/*.txt the entries of docs (those below too with -r).
class NamedPaths {
public:
    explicit NamedPaths(DirectoryListing& listing) : listing(listing) {
        for (int i = 0; i < listing.count; ++i) known.insert(listing.at(i));
    }

    void collect(const NameSelection& selection) {
        for (int i = 0; i < selection.count(); ++i) {
            std::string name = selection.storedAt(i);
            if (selection.treeAt(i)) {
                if (name == "*") {
                    appendScan("", true);
                } else if (staysBelow(name)) {
                    append(name);
                    appendScan(name, true);
                }
                continue;
            }
            size_t slash = name.rfind('\\');
            if (slash == std::string::npos || !staysBelow(name)) continue;
            if (isPlainName(name)) {
                if (platform::getFileAttributes(name.c_str()) != platform::kInvalidAttributes) append(name);
            } else {
                std::string directory = name.substr(0, slash);
                if (isPlainName(directory) && isDirectoryOnDisk(directory)) appendScan(directory, settings.recurse);
            }
        }
    }

private:
    void append(const std::string& name) {
        if (known.insert(name).second) listing.appendCopy(name.c_str());
    }
    void appendScan(const std::string& base, bool recurse) {
        DirectoryListing below(base.c_str(), recurse);
        printScanWarnings(below);
        for (int i = 0; i < below.count; ++i) append(below.at(i));
    }

    DirectoryListing& listing;
    std::unordered_set<std::string> known;
};

void runAdd(const CommandRequest& request, const NameSelection& selection, const EngineOperations& engine) {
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
        ownTemporaryName = newArchive.name.substr(newArchive.name.rfind('/') + 1);
        printScanWarnings(listing);
        NamedPaths(listing).collect(selection);
        engine.addFiles(oldArchive, newArchive, listing, selection, movedSources);
    }
    closeAndReplace(oldArchive, newArchive, request.archiveName);
    // Sources go only once the archive that holds them is in place.
    deleteMovedSources(movedSources);
}

void runDelete(const CommandRequest& request, const NameSelection& selection, const EngineOperations& engine) {
    ArchiveFile oldArchive;
    oldArchive.openArchive(request.archiveName, false);
    ArchiveFile newArchive;
    newArchive.createArchive();
    deleteFiles(oldArchive, newArchive, selection, engine.keepSolidUnits);
    closeAndReplace(oldArchive, newArchive, request.archiveName);
}

void runExtract(const CommandRequest& request, const NameSelection& selection, const EngineOperations& engine) {
    if (engine.extractFiles == nullptr) notAvailable("extract");
    settings.extractPath = request.extractPath;
    ArchiveFile archive;
    archive.openArchive(request.archiveName, false, DamagePolicy::Report);
    reportArchiveFindings(archive);
    engine.extractFiles(archive, selection);
    archive.closeArchive();
}

int runTest(const CommandRequest& request, const NameSelection& selection, const EngineOperations& engine) {
    if (engine.testFiles == nullptr) notAvailable("test");
    ArchiveFile archive;
    archive.openArchive(request.archiveName, false, DamagePolicy::Report);
    reportArchiveFindings(archive);
    int failed = engine.testFiles(archive, selection);
    archive.closeArchive();
    return failed;
}

void runList(const CommandRequest& request, const NameSelection& selection) {
    ArchiveFile archive;
    archive.openArchive(request.archiveName, false, DamagePolicy::Report);
    reportArchiveFindings(archive);
    listArchive(archive, selection);
    archive.closeArchive();
}

// Each typed name that selected nothing, by name; true when there was one.
bool reportUnmatched(const NameSelection& selection) {
    std::vector<std::string> names = selection.unmatched();
    std::fflush(stdout);
    for (const std::string& name : names) std::fprintf(stderr, "WARNING: no match for %s\n", name.c_str());
    return !names.empty();
}

}  // namespace

int runRequest(const CommandRequest& request, const EngineOperations& engine) {
    NameSelection selection;
    fillSelection(request, selection);
    int failed = 0;
    switch (request.command) {
    case 'm':
        settings.moveSources = true;
        runAdd(request, selection, engine);
        break;
    case 'a': runAdd(request, selection, engine); break;
    case 'e':
        settings.noPaths = true;
        runExtract(request, selection, engine);
        break;
    case 'x': runExtract(request, selection, engine); break;
    case 't': failed = runTest(request, selection, engine); break;
    case 'v':
        settings.viewMode = true;
        runList(request, selection);
        break;
    case 'l': runList(request, selection); break;
    case 'd': runDelete(request, selection, engine); break;
    default: raiseError("unknown command");
    }
    bool unmatched = reportUnmatched(selection);
    // Members that failed were reported as errors one by one; the command went on.
    return unmatched || failed > 0 || memberErrorCount() > 0 ? 1 : 0;
}
