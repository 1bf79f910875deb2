/*
 * Works on files and directories relative to open directory descriptors, walking a path below the
 * root one component at a time. The constructor makes and opens the root; openDirectory starts
 * from a duplicate of that descriptor and hands back one for the directory wanted. The static
 * methods then take that descriptor and a leaf name, so a caller can create a temporary file, set
 * its mode and times through the file's own descriptor and rename it to its final name. An errno
 * value left in reason can be turned into text with reasonText.
 */
#include "platform/extraction_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/path_ops.h"

namespace platform {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens one component below dirFd without following a link; a missing one is made first
// when create is set.
int openComponent(int dirFd, const std::string& component, bool create, int& reason) {
    // The second pass exists only to open what mkdirat has just made, or what somebody else made
    // first (EEXIST). It goes through the same openat flags, so a link that turned up in between
    // is still refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(dirFd, component.c_str(), kDirectoryFlags);
        if (fd >= 0) return fd;
        reason = errno;
        if (reason == ENOENT && create && attempt == 0) {
            if (::mkdirat(dirFd, component.c_str(), 0777) == 0 || errno == EEXIST) continue;
            reason = errno;
            return -1;
        }
        // O_NOFOLLOW reports a link as ELOOP; some systems say ENOTDIR with O_DIRECTORY.
        struct stat info {};
        if (::fstatat(dirFd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            reason = ELOOP;
        return -1;
    }
    return -1;
}

}  // namespace

ExtractionTree::ExtractionTree(const std::string& root) {
    std::string native = root.empty() ? std::string(".") : toNativePath(root.c_str());
    // The user's own path: its missing directories are made, links in it are followed.
    for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1))
        ::mkdir(native.substr(0, at).c_str(), 0777);
    ::mkdir(native.c_str(), 0777);
    // The results of mkdir are ignored: a directory that exists already gives EEXIST, and a real
    // failure shows up here because the open fails too.
    rootFd_ = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) rootError_ = errno;
}

ExtractionTree::~ExtractionTree() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

int ExtractionTree::openDirectory(const std::string& relative, bool create, int& reason) const {
    // The walk closes each descriptor as it moves down, so it starts from a duplicate and rootFd_
    // stays open for later calls. For an empty relative the duplicate itself is returned.
    int current = ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        reason = errno;
        return -1;
    }
    size_t start = 0;
    // For a\b the components are a (start 0, end 1) and b (start 2, end 3); start then becomes 4,
    // past the size of 3, and the loop ends. Doubled, leading or trailing separators give empty
    // components, which are skipped.
    while (start <= relative.size()) {
        size_t end = relative.find('\\', start);
        if (end == std::string::npos) end = relative.size();
        std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        int next = openComponent(current, component, create, reason);
        ::close(current);
        if (next < 0) return -1;
        current = next;
    }
    return current;
}

EntryKind ExtractionTree::kindAt(int dirFd, const char* leaf) {
    struct stat info {};
    if (::fstatat(dirFd, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
    if (S_ISLNK(info.st_mode)) return EntryKind::SymbolicLink;
    if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
    if (S_ISREG(info.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

bool ExtractionTree::removeAt(int dirFd, const char* leaf, int& reason) {
    // unlinkat removes a directory only with AT_REMOVEDIR and refuses that flag for anything else,
    // so the kind is looked up first. A name that is already gone counts as removed.
    int flags = kindAt(dirFd, leaf) == EntryKind::Directory ? AT_REMOVEDIR : 0;
    if (::unlinkat(dirFd, leaf, flags) == 0 || errno == ENOENT) return true;
    reason = errno;
    return false;
}

int ExtractionTree::createTempAt(int dirFd, char (&name)[tempNameSize], int& reason) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!makeTempFileName(name)) break;
        // O_EXCL makes the open fail with EEXIST when the name is taken, even by a link, and the
        // loop then asks for a name again.
        int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        reason = errno;
        if (reason != EEXIST && reason != EINTR) return -1;
    }
    name[0] = '\0';
    return -1;
}

bool ExtractionTree::renameNoReplace(int dirFd, const char* from, const char* to, int& reason) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return true;
    // EINVAL means that the file system does not support the flag, ENOSYS that the kernel lacks
    // the call. Only these two go on to the hard link; EEXIST and the rest are final.
    if (errno != EINVAL && errno != ENOSYS) {
        reason = errno;
        return false;
    }
#endif
    // Without renameat2 a hard link gives the same no-replace guarantee.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0) {
        reason = errno;
        return false;
    }
    ::unlinkat(dirFd, from, 0);
    return true;
}

bool ExtractionTree::applyAttributes(int fd, uint32_t attributes, bool keepOwnerAccess) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    mode_t permissions = permissionsFor(attributes, info.st_mode);
    // A directory stored as 0555 becomes 0755 here, so members can still be created in it.
    if (keepOwnerAccess && S_ISDIR(info.st_mode)) permissions |= S_IWUSR | S_IXUSR;
    return ::fchmod(fd, permissions) == 0;
}

bool ExtractionTree::applyTimes(int fd, const FileTimes& times) {
    timespec both[2] = {fileTimeToUnixTime(times.lastAccess), fileTimeToUnixTime(times.lastWrite)};
    return ::futimens(fd, both) == 0;
}

std::string reasonText(int reason) {
    char buffer[256];
    // The GNU strerror_r returns its text; the XSI one fills the buffer.
    auto result = strerror_r(reason, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char*>)
        return result;
    else
        return result == 0 ? buffer : "unknown error";
}

}  // namespace platform
