#pragma once
// Runs the command a request names: opens the archives, runs the operation, closes them
// and puts a rewritten archive in place of the old one.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/delete_operation.h"
#include "fs/name_selection.h"

class ArchiveFile;
class DirectoryListing;

// The operations that drive a compression engine. Each program's entry names its own, so
// a program links only its engine; an empty slot is a command this program lacks yet.
struct EngineOperations {
    void (*addFiles)(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                     const NameSelection& selection, std::vector<std::string>& movedSources) = nullptr;
    void (*extractFiles)(ArchiveFile& archive, const NameSelection& selection) = nullptr;
    // Command t: returns the number of members that failed.
    int (*testFiles)(ArchiveFile& archive, const NameSelection& selection) = nullptr;
    // Carries the solid units of an old archive into a new one (delete); nullptr in a
    // program that writes no units.
    SolidUnitKeeper keepSolidUnits = nullptr;
};

// Returns the exit status: 1 when a typed name selected nothing or a member failed its
// test, else 0. Errors are raised.
int runRequest(const CommandRequest& request, const EngineOperations& engine);
