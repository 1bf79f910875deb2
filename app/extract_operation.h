#pragma once
// Commands x and e: the selected members are recreated below the current directory or the
// extraction path, with their attributes and times; each file's CRC-32 is checked.
#include <string>

#include "fs/name_selection.h"

class ArchiveFile;
struct ArchiveEntry;

void extractFiles(ArchiveFile& archive, const NameSelection& selection);
void extractEntry(ArchiveFile& archive, const ArchiveEntry& entry);

// Command t: decodes every selected file member as x would, checks its CRC-32 where one is
// recorded and writes nothing. Prints "Testing NAME" and "ok" or "failed" per member (the
// error goes to standard error) and a count at the end; returns the number that failed.
int testFiles(ArchiveFile& archive, const NameSelection& selection);

// A member name made safe for use as a target below the extraction directory: a drive
// prefix, leading separators and every empty, "." or ".." component are dropped ('/' counts
// as a separator too, since the file system would take it as one). Empty when nothing is
// left, and the member is then passed over.
std::string reduceMemberName(const char* name);
