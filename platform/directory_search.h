#pragma once
// Directory enumeration in the manner of FindFirstFile/FindNextFile. The pattern is an
// internal name (`\` separators) whose last component is either a wildcard ("*", "?")
// over the entries of its directory, or one exact name.
#include <dirent.h>
#include <string>

#include "platform/file_metadata.h"

namespace platform {

struct FoundEntry {
    // The entry's own name, as the directory holds it (never "." or "..").
    char name[256] = {};
    // Attributes and times of what the entry stands for (a link's target).
    FileStatus status;
    bool isSymbolicLink = false;
    // A link whose target is missing; status is not filled.
    bool isDangling = false;
    // The entry's status could not be read (no search right on the directory, or on the
    // way to a link's target); status is not filled.
    bool isInaccessible = false;
    // Neither a regular file nor a directory (device, pipe, socket).
    bool isSpecial = false;
};

class DirectorySearch {
public:
    DirectorySearch() = default;
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // False when nothing matches or the directory cannot be read; unreadable() tells which.
    bool findFirst(const char* pattern, FoundEntry& entry);
    bool unreadable() const { return unreadable_; }
    bool findNext(FoundEntry& entry);
    void close();

private:
    bool describe(const char* name, unsigned char type, FoundEntry& entry) const;

    DIR* dir_ = nullptr;
    std::string wildcard_;
    bool unreadable_ = false;
};

}  // namespace platform
