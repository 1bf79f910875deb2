#pragma once
// Removes a file, a symbolic link or an empty directory, whatever its permission bits.
// Failures are not reported: a missing name or a non-empty directory simply stays.
void deletePath(const char* name);
