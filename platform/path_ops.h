#pragma once
// Current directory, creating and removing directories, deleting and renaming files.
// Internal names use `\` as their separator; it becomes `/` here, and names read back
// from the system get their `/` turned into `\`.
#include <string>

namespace platform {

// `\` -> `/`: the form handed to the file system.
std::string toNativePath(const char* name);
// `/` -> `\` in place: the form the archive and the masks use.
void toStoredSeparators(char* name);
void toStoredSeparators(std::string& name);

// The current directory with `\` separators; false when it does not fit the buffer.
bool getCurrentDirectory(char* buffer, std::size_t capacity);
bool setCurrentDirectory(const char* name);

// The current directory held open, so that it can be made current again even when its
// path is long or has been renamed meanwhile.
class SavedDirectory {
public:
    SavedDirectory();
    ~SavedDirectory();
    SavedDirectory(const SavedDirectory&) = delete;
    SavedDirectory& operator=(const SavedDirectory&) = delete;
    bool restore() const;

private:
    int fd_;
};

bool createDirectory(const char* name);  // false also when it exists already
bool removeDirectory(const char* name);  // an empty directory only
bool deleteFile(const char* name);       // a file or a symbolic link, never its target
// Moves `from` to `to`, replacing `to` atomically when it exists; false with errno set
// (EXDEV across file systems) when the system refuses.
bool moveFile(const char* from, const char* to);

}  // namespace platform
