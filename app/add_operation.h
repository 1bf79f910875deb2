#pragma once
// Commands a and m: the selected names of the current tree are merged in name order with
// the members of the old archive into the new one. New names are compressed, kept members
// copied as they are, and a name on both sides is replaced or kept as the user answers.
#include <functional>
#include <string>
#include <vector>

#include "app/parallel_add.h"
#include "fs/name_selection.h"

class ArchiveFile;
class DirectoryListing;
struct ArchiveEntry;

// With Settings.moveSources, movedSources receives the names stored by addFile, in the
// order they are to be deleted (a directory after what it holds); the caller deletes them
// once the new archive has replaced the old one.
void addFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
              const NameSelection& selection, std::vector<std::string>& movedSources);

// Compresses one file, or records one directory, at the end of the new archive.
void addFile(const char* name, ArchiveFile& newArchive);

// Codes one file into a PreparedMember for a parallel add (run on a worker).
void prepareFile(const char* name, PreparedMember& member);

// addFiles with the program's own addFile; with a prepare function and more than one
// worker (workers, or addWorkerCount when 0), files are coded by workers and appended in
// the same order.
using AddFileFunction = void (*)(const char* name, ArchiveFile& newArchive);
// Runs the steps of an add that writes or keeps solid units (switch s, or an old archive
// that holds them); stored is told of every name whose file went into the new archive.
using SolidAddFunction = void (*)(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                                  AddFileFunction addOne, PrepareFileFunction prepare, int workers,
                                  const std::function<void(const char* name)>& stored);
void addFilesWith(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                  const NameSelection& selection, std::vector<std::string>& movedSources,
                  AddFileFunction addOne, PrepareFileFunction prepare = nullptr, int workers = 0,
                  SolidAddFunction solidAdd = nullptr);

// Files of this size or more are refused: stores and segments use signed 32-bit positions.
constexpr uint64_t largestAddableSize = (uint64_t(1) << 31) - 1;

// The verbose line after a compressed file: sizes, percent, bits per byte, and ", *" when
// the model memory filled up while it was coded.
std::string statisticsLine(uint64_t size, uint64_t packedSize, bool modelWasRestored);

// A verbose line of a file's coding: printed at once (collected == nullptr) or kept for
// the main thread to print in turn; nothing without the verbose switch.
void sayVerbose(std::string* collected, const std::string& text);
