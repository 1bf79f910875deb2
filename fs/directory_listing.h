#pragma once
// The names below a directory, found by scanning it (and with recursion its subdirectories),
// each joined to the scan's base path with `\`. A directory comes after the names below it.
// Entries that cannot be archived faithfully are left out and reported as warnings, which
// the caller shows.
#include <string>
#include <vector>

#include "base/hat.h"
#include "platform/path_ops.h"

struct ScanWarning {
    enum class Reason {
        DanglingLink,         // a symbolic link whose target is missing
        BackslashInName,      // a name the archive's separator would split
        NameTooLong,          // the joined name exceeds what an archive stores
        NotRegularFile,       // a device, pipe or socket
        Inaccessible,         // its attributes cannot be read
        UnreadableDirectory,  // listed itself, but what it holds could not be read
        LinkedDirectory,      // a symbolic link to a directory: listed, not entered
        TemporaryFile,        // named like this program's temporary files (kq<hex>.tmp)
    };
    Reason reason;
    std::string name;  // as the user sees it, with `/`
};

// One line of text for the console, without a line end.
std::string describeScanWarning(const ScanWarning& warning);

class DirectoryListing : public StringList {
public:
    // Makes basePath current (unless it is empty; "Cannot change the working directory"
    // when it cannot) and scans it. The directory current before is restored when the
    // listing is destroyed.
    DirectoryListing(const char* basePath, bool recurse);
    ~DirectoryListing() override;

    const std::vector<ScanWarning>& warnings() const { return warnings_; }

    const char* basePath;

private:
    void scan(const std::string& prefix, const std::string& relative, bool recurse);
    void warn(ScanWarning::Reason reason, std::string name);

    platform::SavedDirectory savedDirectory;
    std::vector<ScanWarning> warnings_;
};
