#include "fs/directory_listing.h"

#include <cstring>

#include "base/error.h"
#include "fs/native_names.h"
#include "fs/path_names.h"
#include "platform/directory_search.h"
#include "platform/file_metadata.h"
#include "platform/temp_names.h"

std::string describeScanWarning(const ScanWarning& warning) {
    const std::string& name = warning.name;
    switch (warning.reason) {
        case ScanWarning::Reason::DanglingLink:
            return "WARNING: skipping " + name + ": dangling symbolic link";
        case ScanWarning::Reason::BackslashInName:
            return "WARNING: skipping " + name + ": a backslash in a name cannot be stored";
        case ScanWarning::Reason::NameTooLong:
            return "WARNING: skipping " + name + ": name longer than 258 characters";
        case ScanWarning::Reason::NotRegularFile:
            return "WARNING: skipping " + name + ": not a regular file or directory";
        case ScanWarning::Reason::Inaccessible:
            return "WARNING: skipping " + name + ": its attributes cannot be read";
        case ScanWarning::Reason::UnreadableDirectory:
            return "WARNING: cannot read directory " + name + ": its contents are skipped";
        case ScanWarning::Reason::LinkedDirectory:
            return "WARNING: not entering " + name + ": symbolic link to a directory";
        case ScanWarning::Reason::TemporaryFile:
            return "WARNING: skipping " + name + ": named like a temporary file of an interrupted run";
    }
    return "WARNING: " + name;
}

DirectoryListing::DirectoryListing(const char* basePath, bool recurse) : basePath(basePath) {
    if (*basePath && !platform::setCurrentDirectory(basePath)) raiseError("Cannot change the working directory");
    try {
        scan(basePath, "", recurse);
    } catch (...) {
        // The destructor does not run for a half-built listing.
        savedDirectory.restore();
        throw;
    }
}

DirectoryListing::~DirectoryListing() { savedDirectory.restore(); }

void DirectoryListing::warn(ScanWarning::Reason reason, std::string name) {
    warnings_.push_back(ScanWarning{reason, std::move(name)});
}

// Subdirectories are read by their path below the current directory instead of changing
// into them, so an error or an unreadable directory cannot leave the process elsewhere.
// `prefix` starts every listed name; `relative` is the same directory seen from the current
// one (they differ by the base path, which is current already).
void DirectoryListing::scan(const std::string& prefix, const std::string& relative, bool recurse) {
    platform::DirectorySearch search;
    platform::FoundEntry entry;
    if (!search.findFirst(joinPath(relative, "*").c_str(), entry)) {
        if (search.unreadable())
            warn(ScanWarning::Reason::UnreadableDirectory, prefix.empty() ? "." : toDisplayName(prefix));
        return;
    }
    do {
        if (std::strchr(entry.name, '\\')) {
            // Only the prefix is in stored form; the entry's own name is shown as it is.
            warn(ScanWarning::Reason::BackslashInName,
                 prefix.empty() ? entry.name : toDisplayName(prefix) + "/" + entry.name);
            continue;
        }
        std::string name = joinPath(prefix, entry.name);
        if (name.size() > kMaxStoredNameLength) {
            warn(ScanWarning::Reason::NameTooLong, toDisplayName(name));
            continue;
        }
        if (entry.isDangling) {
            warn(ScanWarning::Reason::DanglingLink, toDisplayName(name));
            continue;
        }
        if (entry.isInaccessible) {
            warn(ScanWarning::Reason::Inaccessible, toDisplayName(name));
            continue;
        }
        if (entry.isSpecial) {
            warn(ScanWarning::Reason::NotRegularFile, toDisplayName(name));
            continue;
        }
        // A half-written archive or scratch file that a killed run left behind.
        if (!(entry.status.attributes & platform::kAttributeDirectory) && platform::isTempFileName(entry.name)) {
            warn(ScanWarning::Reason::TemporaryFile, toDisplayName(name));
            continue;
        }
        if ((entry.status.attributes & platform::kAttributeDirectory) && recurse) {
            // A linked directory may lead back up the tree; it is never entered.
            if (entry.isSymbolicLink)
                warn(ScanWarning::Reason::LinkedDirectory, toDisplayName(name));
            else
                scan(name, joinPath(relative, entry.name), true);
        }
        appendCopy(name.c_str());
    } while (search.findNext(entry));
}
