/*
 * Opens a second, independent descriptor on an open file, first through /proc and then by path,
 * and hands it over only when fstat shows both on one file.
 */
#include "platform/reopened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

int openReadOnly(const char* path) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool sameFile(int a, int b) {
    struct stat first, second;
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

NativeHandle reopenForReading(NativeHandle handle, const char* name) {
    if (handle < 0) return invalidHandle;
    // Opening this link makes a new open file description with its own offset; dup would share the
    // position with handle.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int fd = openReadOnly(self.c_str());
    if (fd < 0 && name != nullptr) {
        std::string native(name);
        for (char& c : native)
            if (c == '\\') c = '/';
        fd = openReadOnly(native.c_str());
    }
    if (fd < 0) return invalidHandle;
    // The path may lead elsewhere by now, so device and inode numbers decide.
    if (!sameFile(fd, handle)) {
        ::close(fd);
        return invalidHandle;
    }
    return fd;
}

}  // namespace platform
