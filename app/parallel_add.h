#pragma once
// The steps of an add, carried out with files coded by workers: a bounded look-ahead of
// files is coded at once (the largest first), and the main thread announces, asks,
// appends and prints in the serial order, so that the archive and the output are those of
// the serial run.
#include <functional>
#include <vector>

class ArchiveFile;
struct ArchiveEntry;
struct PreparedMember;

// One step of the merge of the selected names with the old archive's members, in the
// order of the new archive.
struct AddStep {
    enum class Kind { Keep, Add, Replace };
    Kind kind;
    const char* name;          // Add and Replace
    const ArchiveEntry* old;   // Keep and Replace
};

// Codes a file or a directory away from the archive (run on a worker).
using PrepareFileFunction = void (*)(const char* name, PreparedMember& member);

// Runs the steps with the given number of workers; stored is told of every name whose
// file went into the new archive, in order. The first error in step order ends the run
// as it would end the serial one.
void runAddStepsInParallel(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                           PrepareFileFunction prepare, int workers,
                           const std::function<void(const char* name)>& stored);

// The "Adding <name>" line.
void announceAdding(const char* name);
