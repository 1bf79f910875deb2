#include "app/archive_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "platform/path_ops.h"

namespace {

// The new archive was made private, as every temporary file is; it takes the permissions
// of the archive it replaces (which the open of the old archive has created if need be).
void takeOverPermissions(const std::string& newArchiveName, const std::string& archiveName) {
    struct stat old {};
    if (::stat(platform::toNativePath(archiveName.c_str()).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    ::chmod(platform::toNativePath(newArchiveName.c_str()).c_str(), old.st_mode & 0777);
}

[[noreturn]] void cannotReplace(const std::string& archiveName, int reason) {
    std::string message = "Cannot replace the archive ";
    message.append(archiveName).append(": ").append(std::strerror(reason));
    raiseError(message);
}

// Rename cannot cross file systems: the new archive is copied into a temporary file of
// our own beside the target, entered where an interrupt finds it, then renamed over the
// target; the target is never missing or half written.
void copyBesideAndRename(const std::string& newArchiveName, const std::string& archiveName) {
    std::string::size_type slash = archiveName.rfind('/');
    std::string directory = slash == std::string::npos ? std::string(".") : archiveName.substr(0, slash + 1);
    DiskFile source;
    source.open(newArchiveName.c_str(), false, false);
    DiskFile copy;
    char copyName[platform::tempNameSize];
    if (!copy.createEntered(directory.c_str(), copyName, tempFileRegistry)) cannotReplace(archiveName, errno);
    copyBytes(source, copy, source.size());
    copy.flush();
    struct stat status {};
    if (::stat(platform::toNativePath(newArchiveName.c_str()).c_str(), &status) == 0)
        ::chmod(copyName, status.st_mode & 0777);
    copy.close();
    source.close();
    // Until the rename the copy stays entered: an error or an interrupt removes it.
    if (::rename(copyName, platform::toNativePath(archiveName.c_str()).c_str()) != 0) cannotReplace(archiveName, errno);
    ::unlink(platform::toNativePath(newArchiveName.c_str()).c_str());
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
    if (platform::moveFile(newArchiveName.c_str(), target.c_str())) return;
    if (errno != EXDEV) cannotReplace(archiveName, errno);
    copyBesideAndRename(newArchiveName, target);
}
