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
void closeFile(NativeHandle handle);

// Async-signal-safe: only close(2) and unlink(2) with native names.
void closeHandleFromSignal(NativeHandle handle);
void removeNativeName(const char* nativeName);

}  // namespace platform
