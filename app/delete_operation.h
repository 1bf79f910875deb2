#pragma once
// Command d: writes every member that is not selected (excluded by Settings.exclusions, or
// selected by no name of the selection) from oldArchive into newArchive, chunks copied as
// they are; the caller replaces the old archive with the new one afterwards. Prints nothing.
#include "archive/archive_file.h"
#include "fs/name_selection.h"

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const NameSelection& selection);
