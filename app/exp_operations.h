#pragma once
// Add, move and extract of orvik-exp: every file is held whole in memory, detected and
// transformed there, and its streams are coded by the PPM* stream coder the program's
// entry hands in.
#include <cstdint>
#include <string>
#include <vector>

#include "fs/name_selection.h"

class ArchiveFile;
class DirectoryListing;
class ExpStreamCoder;

// The coder every later add and extract uses; set once by the program's entry (tests set
// their own).
void setExpStreamCoder(ExpStreamCoder& coder);

// Compresses one file, or records one directory, at the end of the new archive; with
// verbose output the statistics line follows, for directories too.
void addFileExp(const char* name, ArchiveFile& newArchive);

// Commands a and m, x and e, and t, as EngineOperations takes them.
void addFilesExp(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                 const NameSelection& selection, std::vector<std::string>& movedSources);
void extractFilesExp(ArchiveFile& archive, const NameSelection& selection);
int testFilesExp(ArchiveFile& archive, const NameSelection& selection);

// Bytes of memory a member of this size needs at most: the file, the codec output and the
// engine's pool for a window of min(size, 2^windowLog) bytes.
uint64_t expMemoryNeed(uint64_t size, int windowLog);

// Raises a clear error naming the member when expMemoryNeed exceeds the machine's memory.
void checkMemberFitsMemory(const std::string& displayName, uint64_t size, int windowLog);
