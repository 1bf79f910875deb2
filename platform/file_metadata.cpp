/*
 * Translates between Unix stat data and the attribute word and FILETIME values, and reads or sets
 * them by name. Queries go through statusFromStatx, which falls back to statusFromStat; both build
 * the word with attributesFromMode, which puts the Unix mode into the high 16 bits. In the other
 * direction permissionsFor takes permission bits out of such a word, and fileTimeToUnixTime
 * prepares times for the system calls.
 */
#include "platform/file_metadata.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_ops.h"

namespace platform {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;

// Both separators count, so internal and native names work alike: a\b/.c gives .c. A name that
// ends in a separator gives an empty string, which isHiddenName treats as not hidden.
const char* lastComponent(const char* name) {
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

bool isHiddenName(const char* name) {
    const char* last = lastComponent(name);
    return last[0] == '.' && std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0;
}

// The static initialiser runs once, on the first call, so the process-wide mask is touched only
// then and later changes to it are not seen here.
mode_t processUmask() {
    // umask can only be read by setting it; the value is put back at once.
    static const mode_t mask = [] {
        mode_t old = umask(022);
        umask(old);
        return old;
    }();
    return mask;
}

bool statusFromStat(int dirFd, const char* path, const char* ownName, FileStatus& status) {
    struct stat info {};
    if (fstatat(dirFd, path, &info, 0) != 0) return false;
    status.attributes = attributesFromMode(info.st_mode, ownName);
    status.size = static_cast<uint64_t>(info.st_size);
    status.times.lastAccess = unixTimeToFileTime(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    status.times.lastWrite = unixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    status.times.creation = status.times.lastWrite;
    return true;
}

// statx tells the birth time where the file system keeps one; a kernel without statx
// leaves the creation time at the modification time.
bool statusFromStatx(int dirFd, const char* path, const char* ownName, FileStatus& status) {
#ifdef STATX_BTIME
    struct statx info {};
    // Only ENOSYS leads to the fallback. Any other error, such as a missing file, is the answer to
    // the query and is not tried again.
    if (statx(dirFd, path, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return errno == ENOSYS && statusFromStat(dirFd, path, ownName, status);
    status.attributes = attributesFromMode(info.stx_mode, ownName);
    status.size = info.stx_size;
    status.times.lastAccess = unixTimeToFileTime(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    status.times.lastWrite = unixTimeToFileTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    // The kernel sets this bit in stx_mask only when it supplied a birth time; without the test an
    // unfilled stx_btime would be converted as if it were real.
    status.times.creation = (info.stx_mask & STATX_BTIME)
                                ? unixTimeToFileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                : status.times.lastWrite;
    return true;
#else
    return statusFromStat(dirFd, path, ownName, status);
#endif
}

}  // namespace

uint64_t unixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
    // One second and 250 ns after the epoch give 10000000 + 2 + 116444736000000000 =
    // 116444736010000002; the 50 ns below a full tick are dropped.
    return static_cast<uint64_t>(seconds * kTicksPerSecond + nanoseconds / 100 + kUnixEpochAsFileTime);
}

// A value before 1970 wraps in the unsigned subtraction and turns negative in the cast. A fileTime
// of 0 therefore means the year 1601 and is not treated as an unset time.
timespec fileTimeToUnixTime(uint64_t fileTime) {
    // Floor division keeps the nanoseconds in 0..999999999 for times before 1970.
    int64_t ticks = static_cast<int64_t>(fileTime - static_cast<uint64_t>(kUnixEpochAsFileTime));
    // Division rounds toward zero, so one tick before 1970 first gives seconds 0 and rest -1. The
    // correction turns this into seconds -1 and rest 9999999, that is 999999900 ns.
    int64_t seconds = ticks / kTicksPerSecond;
    int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>(rest * 100);
    return result;
}

uint32_t attributesFromMode(uint32_t mode, const char* name) {
    // A regular file of mode 0100644 (0x81A4) gives 0x81A40020: the mode in the high half and the
    // archive bit below. Devices, pipes and sockets get neither the directory nor the archive bit.
    uint32_t attributes = (mode & 0xFFFFu) << 16;
    if (S_ISDIR(mode))
        attributes |= kAttributeDirectory;
    else if (S_ISREG(mode))
        attributes |= kAttributeArchive;
    // Only the owner's write bit counts; a file that its group alone may write is still marked
    // read-only.
    if ((mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    if (isHiddenName(name)) attributes |= kAttributeHidden;
    return attributes;
}

bool queryFileStatus(const char* name, FileStatus& status) {
    std::string path = toNativePath(name);
    return statusFromStatx(AT_FDCWD, path.c_str(), path.c_str(), status);
}

bool queryFileStatusAt(int dirFd, const char* entryName, FileStatus& status) {
    return statusFromStatx(dirFd, entryName, entryName, status);
}

uint32_t getFileAttributes(const char* name) {
    FileStatus status;
    return queryFileStatus(name, status) ? status.attributes : kInvalidAttributes;
}

bool setFileAttributes(const char* name, uint32_t attributes) {
    std::string path = toNativePath(name);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    // chmod follows links; a link's target is not ours to change.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;

    mode_t permissions = permissionsFor(attributes, info.st_mode);
    if (S_ISDIR(info.st_mode)) permissions |= S_IWUSR | S_IXUSR;
    return chmod(path.c_str(), permissions) == 0;
}

uint32_t permissionsFor(uint32_t attributes, uint32_t actualMode) {
    mode_t storedMode = static_cast<mode_t>(attributes >> 16);
    // A word that carries no Unix mode has type bits of 0, which match no real file, so it falls
    // through to the umask's default.
    if ((storedMode & S_IFMT) == (actualMode & S_IFMT)) return storedMode & 0777;
    // With a umask of 022 a file gets 0644 and a directory 0755; the read-only bit then reduces
    // these to 0444 and 0555.
    mode_t permissions = (S_ISDIR(actualMode) ? 0777 : 0666) & ~processUmask();
    if (attributes & kAttributeReadOnly) permissions &= ~static_cast<mode_t>(0222);
    return permissions;
}

bool setFileTimes(const char* name, const FileTimes& times) {
    std::string path = toNativePath(name);
    // utimensat fixes the order of the pair: access time first, modification time second.
    timespec both[2] = {fileTimeToUnixTime(times.lastAccess), fileTimeToUnixTime(times.lastWrite)};
    // A link is never followed: the file behind it is not the one being restored.
    return utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace platform
