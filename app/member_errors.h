#pragma once
// A failure that ends one member's work but not the command's: it is shown as an error at
// once, and the command goes on with the other members and ends with an error after them.
#include <string>

void reportMemberError(const char* message);
// Members reported since the start of the command.
int memberErrorCount();
// Raises "1 error reported" or "<count> errors reported" when any error was reported, so
// that the command ends with an error after doing all it could.
void raiseIfErrorsReported();
// Reports every damage the reader found in the archive.
class ArchiveFile;
void reportArchiveFindings(const ArchiveFile& archive);
