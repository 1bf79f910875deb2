#pragma once
// Removes a file, a symbolic link or an empty directory, whatever its permission bits.
// Failures are not reported: a missing name or a non-empty directory simply stays.
void deletePath(const char* name);

// The same, telling why it failed: 0 when the name is gone, else the system's reason
// (ENOTEMPTY for a directory that still holds something).
int deletePathTellingWhy(const char* name);
