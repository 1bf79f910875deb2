#pragma once
// The tree extraction writes into, reached only through open directories: every component
// below the root is opened with O_NOFOLLOW, so a symbolic link already in the tree (or
// planted by the archive's own members) is never followed. Files are written under a
// temporary name beside their target and renamed into place; modes and times are set
// through the open descriptor. Names are internal names with `\` separators.
#include <cstdint>
#include <string>

#include "platform/file_metadata.h"
#include "platform/temp_names.h"

namespace platform {

// What a name below a directory currently is; links are not followed.
enum class EntryKind { Missing, File, Directory, SymbolicLink, Other };

class ExtractionTree {
public:
    // The root is the user's own path (links in it are followed); it is created with its
    // parents when missing. An empty root is the current directory.
    explicit ExtractionTree(const std::string& root);
    ~ExtractionTree();
    ExtractionTree(const ExtractionTree&) = delete;
    ExtractionTree& operator=(const ExtractionTree&) = delete;

    // The root could not be opened; errno-style reason in rootError().
    bool usable() const { return rootFd_ >= 0; }
    int rootError() const { return rootError_; }

    // Opens the directory at relative (components separated by `\`, empty for the root),
    // creating the missing components when create is set. Returns a descriptor the caller
    // closes, or -1 with reason set: ELOOP when a component is a symbolic link, ENOTDIR
    // when it is something else than a directory.
    int openDirectory(const std::string& relative, bool create, int& reason) const;

    static EntryKind kindAt(int dirFd, const char* leaf);
    // Removes a file, a link (never its target) or an empty directory.
    static bool removeAt(int dirFd, const char* leaf, int& reason);
    // A new empty file kq<hex>.tmp in the directory, write-only, mode 0600; name receives
    // its file name. -1 with reason when none could be made.
    static int createTempAt(int dirFd, char (&name)[tempNameSize], int& reason);
    // Renames from to to within the directory, failing (EEXIST) when to exists.
    static bool renameNoReplace(int dirFd, const char* from, const char* to, int& reason);

    // Applies an attribute word to an open file or directory: see setFileAttributes. With
    // keepOwnerAccess a directory keeps its owner's write and search rights.
    static bool applyAttributes(int fd, uint32_t attributes, bool keepOwnerAccess);
    static bool applyTimes(int fd, const FileTimes& times);

private:
    int rootFd_ = -1;
    int rootError_ = 0;
};

// The system's text for an errno value.
std::string reasonText(int reason);

}  // namespace platform
