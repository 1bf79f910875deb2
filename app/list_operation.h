#pragma once
// Commands l and v: one row per selected member with sizes, ratio, date, attributes and the
// CRC32 field, then totals. With Settings.viewMode each row is preceded by the full name.
#include <cstdio>

#include "archive/archive_file.h"
#include "fs/name_selection.h"

// Lists the selected members of an archive open for reading (not excluded by
// Settings.exclusions, chosen by the selection) on out.
void listArchive(ArchiveFile& archive, const NameSelection& selection, std::FILE* out = stdout);
