#include "app/archive_replacement.h"

#include <sys/stat.h>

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

}  // namespace

void replaceArchive(const std::string& newArchiveName, const std::string& archiveName) {
    takeOverPermissions(newArchiveName, archiveName);
    if (!platform::moveFile(newArchiveName.c_str(), archiveName.c_str()))
        raiseError("Cannot replace the archive " + archiveName);
}
