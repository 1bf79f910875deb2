#pragma once
// Thin POSIX file-descriptor layer behind DiskFile. Names given to openFile use the
// archiver's backslash separator; they are turned into native '/' paths here.
#include <cstddef>
#include <cstdint>

namespace platform {

using NativeHandle = int;
inline constexpr NativeHandle invalidHandle = -1;

// Write access opens an existing file unchanged or creates it (never truncates); read
// access needs an existing file. Directories are refused, as the Windows open does.
// shareRead has no POSIX meaning and is ignored. Returns invalidHandle on failure.
NativeHandle openFile(const char* name, bool forWrite, bool shareRead);

// Read/write up to count bytes, retrying short transfers until done, end of file or an
// error; transferred receives the bytes moved. Returns false on an error.
bool readFile(NativeHandle handle, void* buffer, size_t count, size_t& transferred);
bool writeFile(NativeHandle handle, const void* buffer, size_t count, size_t& transferred);

// 64-bit positions from the start of the file; -1 when the system refuses.
int64_t seekFile(NativeHandle handle, int64_t position);
int64_t tellFile(NativeHandle handle);
int64_t fileSize(NativeHandle handle);

void flushFile(NativeHandle handle);
// Opens an existing regular file for reading without ever blocking on a pipe or a
// device; invalidHandle with notRegular set when the name is something else.
NativeHandle openRegularFile(const char* name, bool& notRegular);
// Cuts the file to size bytes; false when the system refuses.
bool truncateFile(NativeHandle handle, int64_t size);

// Which file, of what length and last written when: what coding a source relies on
// staying the same from its open to the end of its coding.
struct FileVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};
bool versionOfHandle(NativeHandle handle, FileVersion& version);
// The file a name leads to now (links followed).
bool versionOfName(const char* name, FileVersion& version);
void closeFile(NativeHandle handle);

// Async-signal-safe: only close(2) and unlink(2) with native names.
void closeHandleFromSignal(NativeHandle handle);
void removeNativeName(const char* nativeName);

}  // namespace platform
