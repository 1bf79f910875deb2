/*
 * Wraps POSIX descriptor calls in small functions; backslash names are converted on the way in,
 * except by removeNativeName, which needs a native one. A handle from openFile or openRegularFile
 * is used for transfers, seeking and size queries and ends in closeFile. The position is the
 * kernel's own file offset, so each transfer continues where the last one or seekFile left it.
 * versionOfHandle and versionOfName fill the same record, so comparing their results tells whether
 * a name still leads to the opened file in the same state.
 */
#include "platform/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

std::string toNativeName(const char* name) {
    std::string native(name);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

}  // namespace

NativeHandle openFile(const char* name, bool forWrite, bool /*shareRead*/) {
    std::string native = toNativeName(name);
    int flags = O_CLOEXEC | (forWrite ? (O_WRONLY | O_CREAT) : O_RDONLY);
    int fd;
    // A signal can interrupt an open that has to wait; EINTR is therefore retried and not reported
    // as a failure.
    do fd = ::open(native.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return invalidHandle;
    struct stat info;
    // Opening a directory for reading succeeds, so it has to be refused afterwards. The test uses
    // the descriptor because the name could lead elsewhere by now.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return invalidHandle;
    }
    return fd;
}

bool readFile(NativeHandle handle, void* buffer, size_t count, size_t& transferred) {
    transferred = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < count) {
        ssize_t got = ::read(handle, bytes + transferred, count - transferred);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file is not an error: the result is true with transferred below count, so a
        // caller that needs all the bytes must compare the two.
        if (got == 0) break;
        transferred += static_cast<size_t>(got);
    }
    return true;
}

bool writeFile(NativeHandle handle, const void* buffer, size_t count, size_t& transferred) {
    transferred = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (transferred < count) {
        ssize_t put = ::write(handle, bytes + transferred, count - transferred);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress on a nonzero count would make the loop run forever, so it ends as an error.
        // transferred still tells how much was written before.
        if (put == 0) return false;
        transferred += static_cast<size_t>(put);
    }
    return true;
}

int64_t seekFile(NativeHandle handle, int64_t position) {
    return ::lseek(handle, static_cast<off_t>(position), SEEK_SET);
}

int64_t tellFile(NativeHandle handle) { return ::lseek(handle, 0, SEEK_CUR); }

int64_t fileSize(NativeHandle handle) {
    struct stat info;
    if (::fstat(handle, &info) != 0) return -1;
    return info.st_size;
}

void flushFile(NativeHandle handle) { ::fsync(handle); }

NativeHandle openRegularFile(const char* name, bool& notRegular) {
    notRegular = false;
    std::string native = toNativeName(name);
    // With O_NONBLOCK the open of a pipe that has no writer returns at once. The flag is cleared
    // again below, once the descriptor has proved to be a regular file.
    int fd;
    do fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return invalidHandle;
    struct stat info;
    // A failed open has already returned with notRegular still false, which lets a caller tell it
    // from a name that opened but is of the wrong kind.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        notRegular = true;
        ::close(fd);
        return invalidHandle;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool truncateFile(NativeHandle handle, int64_t size) { return ::ftruncate(handle, static_cast<off_t>(size)) == 0; }

namespace {

void versionFromStat(const struct stat& info, FileVersion& version) {
    version.device = static_cast<uint64_t>(info.st_dev);
    version.inode = static_cast<uint64_t>(info.st_ino);
    version.size = info.st_size;
    version.modifiedSeconds = info.st_mtim.tv_sec;
    version.modifiedNanoseconds = info.st_mtim.tv_nsec;
}

}  // namespace

bool versionOfHandle(NativeHandle handle, FileVersion& version) {
    struct stat info;
    if (::fstat(handle, &info) != 0) return false;
    versionFromStat(info, version);
    return true;
}

bool versionOfName(const char* name, FileVersion& version) {
    struct stat info;
    if (::stat(toNativeName(name).c_str(), &info) != 0) return false;
    versionFromStat(info, version);
    return true;
}

void closeFile(NativeHandle handle) {
    if (handle >= 0) ::close(handle);
}

// The body equals closeFile, but this one must stay limited to async-signal-safe calls whatever
// closeFile may come to do.
void closeHandleFromSignal(NativeHandle handle) {
    if (handle >= 0) ::close(handle);
}

// Converting the name here would build a std::string and could allocate memory, which a signal
// handler must not do.
void removeNativeName(const char* nativeName) { ::unlink(nativeName); }

}  // namespace platform
