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

SavedDirectory::SavedDirectory() : fd_(open(".", kHoldDirectoryFlags)) {}

SavedDirectory::~SavedDirectory() {
    if (fd_ >= 0) close(fd_);
}

bool SavedDirectory::restore() const { return fd_ >= 0 && fchdir(fd_) == 0; }

bool createDirectory(const char* name) { return mkdir(toNativePath(name).c_str(), 0777) == 0; }

bool removeDirectory(const char* name) { return rmdir(toNativePath(name).c_str()) == 0; }

bool deleteFile(const char* name) { return unlink(toNativePath(name).c_str()) == 0; }

namespace {

bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyFileContents(int source, int target) {
    static constexpr std::size_t kPiece = 1 << 20;
    std::string buffer(kPiece, '\0');
    for (;;) {
        ssize_t got = read(source, buffer.data(), kPiece);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!writeAll(target, buffer.data(), static_cast<std::size_t>(got))) return false;
    }
}

// Rename cannot cross file systems: copy into a fresh file in the target's directory, then
// rename that over the target, so the target is never missing or half written.
bool moveAcrossFileSystems(const std::string& from, const std::string& to) {
    std::string::size_type slash = to.rfind('/');
    std::string scratch = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + "kqXXXXXX";
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat sourceStatus {};
    int target = fstat(source, &sourceStatus) == 0 ? mkstemp(scratch.data()) : -1;
    if (target < 0) {
        close(source);
        return false;
    }
    bool copied = copyFileContents(source, target) && fchmod(target, sourceStatus.st_mode & 0777) == 0 &&
                  fsync(target) == 0;
    close(source);
    if (close(target) != 0) copied = false;
    if (!copied || rename(scratch.c_str(), to.c_str()) != 0) {
        unlink(scratch.c_str());
        return false;
    }
    unlink(from.c_str());
    return true;
}

}  // namespace

bool moveFile(const char* from, const char* to) {
    std::string source = toNativePath(from);
    std::string target = toNativePath(to);
    if (rename(source.c_str(), target.c_str()) == 0) return true;
    return errno == EXDEV && moveAcrossFileSystems(source, target);
}

}  // namespace platform
