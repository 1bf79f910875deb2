#pragma once
// Unique temporary files: "kq" + a hexadecimal number + ".tmp", created atomically
// (O_CREAT | O_EXCL, mode 0600) so no other process can slip a file in under the name.
#include <cstddef>

#include "platform/native_file.h"

namespace platform {

// Room for any temporary name this layer makes, terminating NUL included.
inline constexpr size_t tempNameSize = 4096;

// Directory for scratch files: $TMPDIR when set and usable, else /tmp. No trailing '/'.
const char* tempDirectory();

// Creates a new empty file in directory and opens it read-write; name receives the path
// (directory + "/" + file name). Returns invalidHandle when no name could be made.
NativeHandle createTempFile(const char* directory, char (&name)[tempNameSize]);

// A fresh candidate file name "kq<hex>.tmp" (no directory) for callers that create the
// file themselves.
bool makeTempFileName(char (&name)[tempNameSize]);

// True for a file name of the form this layer makes: "kq", 1 to 16 hexadecimal digits,
// ".tmp" (case as made).
bool isTempFileName(const char* fileName);

// As createTempFile, but closes the new file again: only the name is wanted.
bool makeTempName(const char* directory, char (&name)[tempNameSize]);

}  // namespace platform
