/*
 * Passes directory, delete and rename requests to the POSIX calls, converting separators on the
 * way in and, for the current directory, on the way back. SavedDirectory works with a descriptor
 * in place of a path: the constructor opens it, and restore can be called repeatedly until the
 * destructor closes it.
 */
#include "platform/path_ops.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string toNativePath(const char* name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

void toStoredSeparators(char* name) {
    for (; *name; ++name)
        if (*name == '/') *name = '\\';
}

void toStoredSeparators(std::string& name) {
    for (char& c : name)
        if (c == '/') c = '\\';
}

bool getCurrentDirectory(char* buffer, std::size_t capacity) {
    // getcwd also needs room for the terminating zero, so a path of exactly capacity characters
    // fails.
    if (capacity == 0 || getcwd(buffer, capacity) == nullptr) return false;
    toStoredSeparators(buffer);
    return true;
}

bool setCurrentDirectory(const char* name) { return chdir(toNativePath(name).c_str()) == 0; }

namespace {

// A directory held only to return to it needs no read right on it where O_PATH exists.
#ifdef O_PATH
constexpr int kHoldDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

// A failed open is not reported here; fd_ stays negative and restore then returns false.
SavedDirectory::SavedDirectory() : fd_(open(".", kHoldDirectoryFlags)) {}

SavedDirectory::~SavedDirectory() {
    if (fd_ >= 0) close(fd_);
}

bool SavedDirectory::restore() const { return fd_ >= 0 && fchdir(fd_) == 0; }

bool createDirectory(const char* name) { return mkdir(toNativePath(name).c_str(), 0777) == 0; }

bool removeDirectory(const char* name) { return rmdir(toNativePath(name).c_str()) == 0; }

bool deleteFile(const char* name) { return unlink(toNativePath(name).c_str()) == 0; }

bool moveFile(const char* from, const char* to) {
    return rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

}  // namespace platform
