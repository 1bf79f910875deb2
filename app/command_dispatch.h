#pragma once
// Runs the command a request names: opens the archives, runs the operation, closes them
// and puts a rewritten archive in place of the old one.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/hat.h"

class ArchiveFile;
class DirectoryListing;

// The operations that drive a compression engine. Each program's entry names its own, so
// a program links only its engine; an empty slot is a command this program lacks yet.
struct EngineOperations {
    void (*addFiles)(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                     const StringList& includeMasks, std::vector<std::string>& movedSources) = nullptr;
    void (*extractFiles)(ArchiveFile& archive, const StringList& includeMasks) = nullptr;
};

void runRequest(const CommandRequest& request, const EngineOperations& engine);
