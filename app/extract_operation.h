#pragma once
// Commands x and e: the selected members are recreated below the current directory or the
// extraction path, with their attributes and times; each file's CRC-32 is checked.
#include <string>

#include "base/hat.h"

class ArchiveFile;
class DiskFile;
struct ArchiveEntry;

void extractFiles(ArchiveFile& archive, const StringList& includeMasks);

// How a program turns a file member's block into the target's bytes.
class MemberDecoder {
public:
    virtual ~MemberDecoder() = default;
    // Called for a member of size above 0 before its target is asked about or touched; an
    // error raised here leaves an existing target as it is.
    virtual void prepare(const ArchiveEntry&) {}
    // Decodes the member into target (open and empty); returns the CRC-32 of what it wrote.
    virtual uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile& target) = 0;
};

// extractFiles with the program's own member decoder.
void extractFilesWith(ArchiveFile& archive, const StringList& includeMasks, MemberDecoder& decoder);
void extractEntryWith(ArchiveFile& archive, const ArchiveEntry& entry, MemberDecoder& decoder);
void extractEntry(ArchiveFile& archive, const ArchiveEntry& entry);

// A member name made safe for use as a target below the extraction directory: a drive
// prefix, leading separators and every empty, "." or ".." component are dropped ('/' counts
// as a separator too, since the file system would take it as one). Empty when nothing is
// left, and the member is then passed over.
std::string reduceMemberName(const char* name);
