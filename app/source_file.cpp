/*
 * Opens source files and detects changes to them, reporting failures as source errors that name
 * the file. The version openSource returns is what checkSourceUnchanged later compares with, once
 * the caller has read the bytes.
 */
#include "app/source_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

namespace {

[[noreturn]] void raiseWithReason(const char* what, const char* name, int reason) {
    std::string message = what;
    message.append(": ").append(toDisplayName(name)).append(": ").append(std::strerror(reason));
    raiseSourceError(message);
}

}  // namespace

void captureSource(const char* name, ArchiveEntry& entry) {
    try {
        captureFileInfo(name, entry);
    } catch (const SourceFileError&) {
        // Already a source error, so it passes unaltered; the broader handler below would add the
        // name and reason to it.
        throw;
    } catch (const OrvikError& error) {
        raiseWithReason(error.what(), name, errno);
    }
}

platform::FileVersion openSource(const char* name, DiskFile& source) {
    // The handle is overwritten directly below, so a file still open here must be closed first.
    source.close();
    source.handle = platform::openFile(name, false, true);
    if (!source.isOpen()) raiseWithReason("Cannot open file", name, errno);
    platform::FileVersion opened;
    if (!platform::versionOfHandle(source.handle, opened)) raiseWithReason("Cannot read file", name, errno);
    return opened;
}

void checkSourceUnchanged(const char* name, const DiskFile& source, const platform::FileVersion& opened) {
    // The handle reveals changes to the open file; the name reveals a different file put in its
    // place.
    platform::FileVersion now, named;
    if (!platform::versionOfHandle(source.handle, now) || !platform::versionOfName(name, named) ||
        !(now == opened) || !(named == opened))
        raiseSourceError("changed while being compressed: " + toDisplayName(name));
}
