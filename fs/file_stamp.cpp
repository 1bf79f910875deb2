/*
 * Moves attributes and times between a file and a FileStamp through the platform calls; only
 * capturing can raise an error.
 */
#include "fs/file_stamp.h"

#include "base/error.h"
#include "platform/file_metadata.h"

FileStamp captureFileStamp(const char* name) {
    platform::FileStatus status;
    if (!platform::queryFileStatus(name, status)) raiseError("Can't retrieve file attributes");
    return FileStamp{status.attributes, status.times.creation, status.times.lastAccess, status.times.lastWrite};
}

void restoreFileStamp(const char* name, const FileStamp& stamp) {
    // The stamp decides this, not what is on disk under the name.
    if (!(stamp.attributes & platform::kAttributeDirectory))
        platform::setFileTimes(name, platform::FileTimes{stamp.creationTime, stamp.lastAccessTime,
                                                         stamp.lastWriteTime});
    platform::setFileAttributes(name, stamp.attributes);
}
