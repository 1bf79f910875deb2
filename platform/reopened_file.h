#pragma once
// A second reader of a file already open: a descriptor of its own, with a position of its
// own, on the very file the first one reads (not whatever its name leads to now).
#include "platform/native_file.h"

namespace platform {

// Opens the file behind handle again, read-only; name is its path, tried when the
// system cannot reopen the descriptor itself, and taken only when it still leads to the
// same file. invalidHandle when neither works.
NativeHandle reopenForReading(NativeHandle handle, const char* name);

}  // namespace platform
