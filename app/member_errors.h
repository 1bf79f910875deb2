#pragma once
// A failure that ends one member's work but not the command's: it is shown as an error at
// once, and the command goes on with the other members and ends with status 1.
#include <string>

void reportMemberError(const char* message);
// Members reported since the start of the command.
int memberErrorCount();
// Reports every damage the reader found in the archive.
class ArchiveFile;
void reportArchiveFindings(const ArchiveFile& archive);
