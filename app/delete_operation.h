#pragma once
// Command d: writes every member that is not selected (excluded by Settings.exclusions, or
// selected by no name of the selection) from oldArchive into newArchive, chunks copied as
// they are; the caller replaces the old archive with the new one afterwards. Prints nothing.
// The solid units of oldArchive go through keeper, which keeps each whole, re-coded without
// the selected members, or not at all; without one, an archive with units is refused.
#include <functional>

#include "archive/archive_file.h"
#include "fs/name_selection.h"

using SolidUnitKeeper = void (*)(ArchiveFile& oldArchive, ArchiveFile& newArchive,
                                 const std::function<bool(const ArchiveEntry&)>& keep);

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const NameSelection& selection,
                 SolidUnitKeeper keeper = nullptr);
