#pragma once
// Commands x and e: the selected members are recreated below the current directory or the
// extraction path, with their attributes and times; each file's CRC-32 is checked.
#include <string>

#include "base/hat.h"

class ArchiveFile;
struct ArchiveEntry;

void extractFiles(ArchiveFile& archive, const StringList& includeMasks);
void extractEntry(ArchiveFile& archive, const ArchiveEntry& entry);

// A member name made safe for use as a target below the extraction directory: a drive
// prefix, leading separators and every empty, "." or ".." component are dropped ('/' counts
// as a separator too, since the file system would take it as one). Empty when nothing is
// left, and the member is then passed over.
std::string reduceMemberName(const char* name);
