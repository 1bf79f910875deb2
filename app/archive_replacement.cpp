#include "app/archive_replacement.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "base/error.h"
#include "platform/path_ops.h"

namespace {

// The new archive was made private, as every temporary file is; it takes the permissions
// of the archive it replaces (which the open of the old archive has created if need be).
void takeOverPermissions(const std::string& newArchiveName, const std::string& archiveName) {
    struct stat old {};
    if (::stat(platform::toNativePath(archiveName.c_str()).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    ::chmod(platform::toNativePath(newArchiveName.c_str()).c_str(), old.st_mode & 0777);
}

// An archive named through a symbolic link is replaced at the link's target, so the link
// stays a link; any other name is replaced as it is.
std::string replacedPath(const std::string& archiveName) {
    std::string native = platform::toNativePath(archiveName.c_str());
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return archiveName;
    char* target = ::realpath(native.c_str(), nullptr);
    if (target == nullptr) return archiveName;
    std::string resolved = target;
    std::free(target);
    return resolved;
}

}  // namespace

void replaceArchive(const std::string& newArchiveName, const std::string& archiveName) {
    std::string target = replacedPath(archiveName);
    takeOverPermissions(newArchiveName, target);
    if (!platform::moveFile(newArchiveName.c_str(), target.c_str()))
        raiseError("Cannot replace the archive " + archiveName);
}
