#pragma once
// Add, move and extract of orvik-exp: every file is held whole in memory, detected and
// transformed there, and its streams are coded by the calling thread's PPM* stream coder
// (made by the factory the program's entry hands in, see exp_thread_coder.h).
#include <cstdint>
#include <string>
#include <vector>

#include "fs/name_selection.h"

class ArchiveFile;
class DirectoryListing;
struct PreparedMember;

// Compresses one file, or records one directory, at the end of the new archive; with
// verbose output the statistics line follows, for directories too.
void addFileExp(const char* name, ArchiveFile& newArchive);

// Codes one file or directory into a PreparedMember for a parallel add (run on a worker):
// the same block and the same lines as addFileExp.
void prepareFileExp(const char* name, PreparedMember& member);

// Commands a and m, x and e, and t, as EngineOperations takes them. With more than one
// worker (expAddWorkerCount) a and m code several files at once, within the memory
// available, and write the archive and the lines of the serial run.
void addFilesExp(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                 const NameSelection& selection, std::vector<std::string>& movedSources);
void extractFilesExp(ArchiveFile& archive, const NameSelection& selection);
int testFilesExp(ArchiveFile& archive, const NameSelection& selection);

class MemoryBudget;
// The memory budget of the parallel add or extraction in progress, which solid units in
// coding or decoding take their share of; nullptr in a serial one.
MemoryBudget* expFilesBudget();
void setExpFilesBudget(MemoryBudget* budget);

// Bytes of memory a member of this size needs at most: the file, the codec output and the
// engine's pool for a window of min(size, 2^windowLog) bytes.
uint64_t expMemoryNeed(uint64_t size, int windowLog);

// Raises a clear error naming the member when expMemoryNeed exceeds the machine's memory.
void checkMemberFitsMemory(const std::string& displayName, uint64_t size, int windowLog);

// A buffer of size bytes for the member, after checkMemberFitsMemory; a failed allocation
// raises an error naming it.
std::vector<uint8_t> expMemberBuffer(const std::string& displayName, uint64_t size, int windowLog);
