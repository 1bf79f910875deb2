#pragma once
// Command d: writes every member that is not selected (excluded by Settings.exclusions, or
// matched by no mask of includeMasks) from oldArchive into newArchive, chunks copied as
// they are; the caller replaces the old archive with the new one afterwards. Prints nothing.
#include "archive/archive_file.h"
#include "base/hat.h"

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const StringList& includeMasks);
