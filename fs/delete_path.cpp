#include "fs/delete_path.h"

#include <string>
#include <sys/stat.h>

#include "platform/path_ops.h"

void deletePath(const char* name) {
    // Removal rights lie with the parent directory, so a read-only file needs no change of
    // mode first; changing it would alter a link's target or a directory that stays.
    struct stat info {};
    if (lstat(platform::toNativePath(name).c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode))
        platform::removeDirectory(name);
    else
        platform::deleteFile(name);
}
