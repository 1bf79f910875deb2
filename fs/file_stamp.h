#pragma once
// A member's attributes and three times: captured from a file when it is added, applied to
// the file or directory made when it is extracted.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/error.h"

struct FileStamp {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
};

// Raises "Can't retrieve file attributes" when the name cannot be found. A link to a file
// gives the file's own stamp.
FileStamp captureFileStamp(const char* name);

// Directories get their attributes only; files get their times first and then their
// attributes, so a read-only stamp does not stop the times. Failures are ignored.
void restoreFileStamp(const char* name, const FileStamp& stamp);

// The same on any entry record with the fields attributes, creationTime, lastAccessTime,
// lastWriteTime and name (a character array or a std::string).
template <class Entry>
void captureFileInfo(const char* name, Entry& entry) {
    FileStamp stamp = captureFileStamp(name);
    entry.attributes = stamp.attributes;
    entry.creationTime = stamp.creationTime;
    entry.lastAccessTime = stamp.lastAccessTime;
    entry.lastWriteTime = stamp.lastWriteTime;
    if constexpr (std::is_array_v<decltype(entry.name)>) {
        constexpr std::size_t capacity = sizeof entry.name;
        std::size_t length = std::strlen(name);
        if (length >= capacity) raiseError("File name too long");
        std::memcpy(entry.name, name, length);
        entry.name[length] = '\0';
    } else {
        entry.name = name;
    }
}

template <class Entry>
void restoreFileInfo(const char* name, const Entry& entry) {
    restoreFileStamp(name, FileStamp{entry.attributes, entry.creationTime, entry.lastAccessTime,
                                     entry.lastWriteTime});
}
