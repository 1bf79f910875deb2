#pragma once
// File attributes and times in the form the archive stores them: Windows attribute bits
// with the Unix mode in the high 16 bits, and FILETIME values (100 ns units since
// 1601-01-01 UTC). Names are internal names: `\` is turned into `/` here.
#include <cstdint>
#include <ctime>

namespace platform {

inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeSystem = 0x04;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
// The plain value: no Windows bit set and no Unix mode carried.
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

struct FileTimes {
    uint64_t creation = 0;
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
};

// What a directory search or an attribute query reports about one file.
struct FileStatus {
    uint32_t attributes = 0;
    FileTimes times;
    uint64_t size = 0;
};

uint64_t unixTimeToFileTime(int64_t seconds, int64_t nanoseconds);
timespec fileTimeToUnixTime(uint64_t fileTime);

// Attribute word of a file from its stat mode and its own name (the last component decides
// the hidden bit).
uint32_t attributesFromMode(uint32_t mode, const char* name);

// Status of a file, following symbolic links (a link to a file stands for the file).
// Creation time is the birth time where the kernel reports it, else the modification time.
// At the `dirFd` form the name is relative to that open directory.
bool queryFileStatus(const char* name, FileStatus& status);
bool queryFileStatusAt(int dirFd, const char* entryName, FileStatus& status);

// kInvalidAttributes when the name does not exist.
uint32_t getFileAttributes(const char* name);

// Applies an attribute word: the Unix permission bits 0777 when the high half carries a mode
// of the file's own type (set-user-id, set-group-id and sticky never), else the umask's
// default with or without write bits as the read-only bit says. Symbolic links are left
// alone. A directory keeps its owner's write and search rights so that the members below it
// can still be extracted into it.
bool setFileAttributes(const char* name, uint32_t attributes);

// The permission bits an attribute word gives a file whose actual mode (type bits
// included) is actualMode: the stored 0777 bits when the stored type matches, else the
// umask's default, without write bits for a read-only entry.
uint32_t permissionsFor(uint32_t attributes, uint32_t actualMode);

// Sets access and modification time (of a link itself, never of its target); Linux cannot
// set a creation time.
bool setFileTimes(const char* name, const FileTimes& times);

}  // namespace platform
