#pragma once
// Creates every directory along a path up to its last separator (`\` or `/`); the last
// component, the file name, is not created. Existing directories are passed over and
// failures are left for the following open of the file to report.
void makeDirectoryPath(const char* path);
