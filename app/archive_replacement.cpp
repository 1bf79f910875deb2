#include "app/archive_replacement.h"

#include "base/error.h"
#include "platform/path_ops.h"

void replaceArchive(const std::string& newArchiveName, const std::string& archiveName) {
    if (!platform::moveFile(newArchiveName.c_str(), archiveName.c_str()))
        raiseError("Cannot replace the archive " + archiveName);
}
