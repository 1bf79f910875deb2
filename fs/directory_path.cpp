/*
 * Grows a prefix along the path and creates it at separators, so parents come before children.
 */
#include "fs/directory_path.h"

#include <string>

#include "platform/path_ops.h"

void makeDirectoryPath(const char* path) {
    std::string prefix;
    for (const char* p = path; *p; ++p) {
        if ((*p == '\\' || *p == '/') && !prefix.empty()) platform::createDirectory(prefix.c_str());
        prefix += *p;
    }
}
