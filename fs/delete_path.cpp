#include "fs/delete_path.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/path_ops.h"

void deletePath(const char* name) { deletePathTellingWhy(name); }

int deletePathTellingWhy(const char* name) {
    // Removal rights lie with the parent directory, so a read-only file needs no change of
    // mode first; changing it would alter a link's target or a directory that stays.
    struct stat info {};
    if (lstat(platform::toNativePath(name).c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    bool removed = S_ISDIR(info.st_mode) ? platform::removeDirectory(name) : platform::deleteFile(name);
    // EEXIST is what some systems say for a directory that is not empty.
    if (!removed) return errno == EEXIST ? ENOTEMPTY : errno;
    return 0;
}
