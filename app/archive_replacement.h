#pragma once
// Puts a rewritten archive in place of the old one.
#include <string>

// One atomic rename of the new archive over the old one, so that the name always holds a
// whole archive (across file systems the data is copied beside the target first). Raises
// an error naming the archive when that fails; the old archive is then unchanged.
void replaceArchive(const std::string& newArchiveName, const std::string& archiveName);
