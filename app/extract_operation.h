#pragma once
// Commands x and e: the selected members are recreated below the current directory or the
// extraction path, with their attributes and times; each file's CRC-32 is checked.
#include <string>
#include <vector>

#include "fs/name_selection.h"

class ArchiveFile;
class DiskFile;
struct ArchiveEntry;

void extractFiles(ArchiveFile& archive, const NameSelection& selection);
void extractEntry(ArchiveFile& archive, const ArchiveEntry& entry);

// How a program turns a file member's block into the member's bytes.
class MemberDecoder {
public:
    virtual ~MemberDecoder() = default;
    // Called for a member of size above 0 before its target is asked about or touched; an
    // error raised here leaves an existing target as it is.
    virtual void prepare(const ArchiveEntry&) {}
    // Decodes the member into target (open and empty), or only checks it when target is
    // null (command t); returns the CRC-32 of the member's bytes.
    virtual uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) = 0;
    // True when prepare and decode may run on several threads at once, each decode with an
    // archive of its own (the same file, its own position); the members are then decoded
    // by workers.
    virtual bool concurrent() const { return false; }
    // Workers for these members (indices into the archive's entries) when concurrent; 0
    // leaves the count to the driver (from the model memory orvik's blocks store).
    virtual int workerCount(ArchiveFile&, const std::vector<int>&) { return 0; }
};

// extractFiles, extractEntry and testFiles with the program's own member decoder.
void extractFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder);
void extractEntryWith(ArchiveFile& archive, const ArchiveEntry& entry, MemberDecoder& decoder);
int testFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder);

// Command t: decodes every selected file member as x would, checks its CRC-32 where one is
// recorded and writes nothing. Prints "Testing NAME" and "ok" or "failed" per member (the
// error goes to standard error) and a count at the end; returns the number that failed.
int testFiles(ArchiveFile& archive, const NameSelection& selection);

// A member name made safe for use as a target below the extraction directory: a drive
// prefix, leading separators and every empty, "." or ".." component are dropped ('/' counts
// as a separator too, since the file system would take it as one). Empty when nothing is
// left, and the member is then passed over.
std::string reduceMemberName(const char* name);
