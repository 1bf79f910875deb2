#pragma once
// A file being added: its attributes and its open descriptor, with failures that name the
// file and the system's reason, and the check that it did not change while it was coded.
// These failures concern the one file (SourceFileError): the add goes on with the others.
#include "platform/native_file.h"

class DiskFile;
struct ArchiveEntry;

// Attributes, times and name into entry.
void captureSource(const char* name, ArchiveEntry& entry);
// Opens the file for reading and returns what it is at that moment.
platform::FileVersion openSource(const char* name, DiskFile& source);
// "changed while being compressed: NAME" when the file written, grown, cut or replaced
// since openSource.
void checkSourceUnchanged(const char* name, const DiskFile& source, const platform::FileVersion& opened);
