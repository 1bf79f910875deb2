/*
 * Finds the directory entries that fit a pattern and reports the status of each, marking links,
 * dangling links, special files and inaccessible entries. findFirst opens the directory, then
 * either looks up an exact name or stores the wildcard and hands over to findNext, which reads on
 * from the same open directory. Both fill the entry through describe, which needs that directory
 * open. A new findFirst or the destructor closes it.
 */
#include "platform/directory_search.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/path_ops.h"

namespace platform {

namespace {

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The file system's own wildcard: '*' any run, '?' any one character, nothing else special.
bool wildcardMatches(const char* pattern, const char* name) {
    // Where to resume after the latest '*': the pattern just behind it, and the name where its run
    // currently ends.
    const char* runPattern = nullptr;
    const char* runName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            runPattern = ++pattern;
            runName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (runPattern) {
            // On a mismatch the latest '*' takes one more character and matching resumes behind
            // it. With *ab against aab, b fails on the second a, the run grows to one character,
            // and ab then fits the rest.
            pattern = runPattern;
            name = ++runName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool isDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

DirectorySearch::~DirectorySearch() { close(); }

void DirectorySearch::close() {
    if (dir_) closedir(dir_);
    dir_ = nullptr;
}

bool DirectorySearch::describe(const char* name, unsigned char type, FoundEntry& entry) const {
    int dirFd = dirfd(dir_);
    // The directory tells most entries' type; only where it does not is a link looked for.
    if (type == DT_UNKNOWN) {
        struct stat linkStatus {};
        if (fstatat(dirFd, name, &linkStatus, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // DT_REG means only "not a link" here; the real type is taken from the status below.
        type = S_ISLNK(linkStatus.st_mode) ? DT_LNK : DT_REG;
    }
    std::size_t length = std::strlen(name);
    if (length >= sizeof entry.name) return false;
    std::memcpy(entry.name, name, length + 1);
    entry.isSymbolicLink = type == DT_LNK;
    entry.status = FileStatus{};
    entry.isDangling = false;
    entry.isInaccessible = false;
    if (!queryFileStatusAt(dirFd, name, entry.status)) {
        int error = errno;
        if (!entry.isSymbolicLink && error == ENOENT) return false;  // vanished meanwhile
        if (entry.isSymbolicLink && (error == ENOENT || error == ENOTDIR || error == ELOOP))
            entry.isDangling = true;
        else
            entry.isInaccessible = true;
        entry.isSpecial = false;
        return true;
    }
    // The shift binds tighter than the mask, so the file type is read from the upper 16 bits.
    uint32_t fileType = entry.status.attributes >> 16 & S_IFMT;
    entry.isSpecial = fileType != S_IFREG && fileType != S_IFDIR;
    return true;
}

bool DirectorySearch::findFirst(const char* pattern, FoundEntry& entry) {
    close();
    unreadable_ = false;
    std::string path = toNativePath(pattern);
    std::string::size_type slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || isDotOrDotDot(last.c_str())) return false;

    dir_ = opendir(directory.c_str());
    if (!dir_) {
        unreadable_ = true;
        return false;
    }
    if (hasWildcard(last)) {
        wildcard_ = last;
        return findNext(entry);
    }
    // An exact name is looked up directly instead of reading the whole directory.
    bool found = describe(last.c_str(), DT_UNKNOWN, entry);
    // With no wildcard stored, a following findNext returns false, so an exact name gives at most
    // one entry.
    wildcard_.clear();
    if (!found) close();
    return found;
}

bool DirectorySearch::findNext(FoundEntry& entry) {
    if (!dir_ || wildcard_.empty()) return false;
    while (dirent* item = readdir(dir_)) {
        if (isDotOrDotDot(item->d_name) || !wildcardMatches(wildcard_.c_str(), item->d_name)) continue;
        if (describe(item->d_name, item->d_type, entry)) return true;
    }
    return false;
}

}  // namespace platform
