#include "app/extract_operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <string>

#include <cctype>
#include <cstdio>
#include <vector>

#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "fs/name_selection.h"
#include "fs/native_names.h"
#include "fs/path_names.h"
#include "platform/file_metadata.h"
#include "platform/console.h"
#include "platform/extraction_tree.h"
#include "platform/path_ops.h"

namespace {

[[noreturn]] void raiseFileError(const char* what, const std::string& name, int reason) {
    raiseError(std::string(what) + ": " + toDisplayName(name) + ": " + platform::reasonText(reason));
}

// The member's directory part below the extraction root, and its own file name.
void splitName(const std::string& name, std::string& directory, std::string& leaf) {
    size_t slash = name.rfind('\\');
    directory = slash == std::string::npos ? std::string() : name.substr(0, slash);
    leaf = slash == std::string::npos ? name : name.substr(slash + 1);
}

// Opens the directory a member goes into, never through a symbolic link.
int openMemberDirectory(const platform::ExtractionTree& tree, const std::string& directory,
                        const std::string& name) {
    if (!tree.usable()) raiseFileError("Cannot open the extraction directory", settings.extractPath, tree.rootError());
    int reason = 0;
    int fd = tree.openDirectory(directory, true, reason);
    if (fd >= 0) return fd;
    if (reason == ELOOP) raiseError("Not extracted through a symbolic link: " + toDisplayName(name));
    raiseFileError("Cannot open file for writing", name, reason);
}

class DirectoryHandle {
public:
    explicit DirectoryHandle(int fd) : fd(fd) {}
    ~DirectoryHandle() { ::close(fd); }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    const int fd;
};

// The file being extracted, under its temporary name beside the target until it is
// complete; the registry removes it if the run is broken off or the member fails.
class PartialFile {
public:
    PartialFile(int dirFd, std::string nativeDirectory) : dirFd_(dirFd), nativeDirectory_(std::move(nativeDirectory)) {
        platform::InterruptBlock block;
        int reason = 0;
        int fd = platform::ExtractionTree::createTempAt(dirFd, tempName_, reason);
        if (fd < 0) {
            reason_ = reason;
            return;
        }
        file.handle = fd;
        file.registry = &tempFileRegistry;
        std::string path = nativeDirectory_ + tempName_;
        if (!tempFileRegistry.registerFile(file, path.c_str())) {
            ::unlinkat(dirFd_, tempName_, 0);
            file.registry = nullptr;
            file.close();
            reason_ = EMFILE;
        }
    }
    // Whatever has not been renamed into place goes with the close.
    ~PartialFile() { file.close(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool made() const { return file.isOpen(); }
    int reason() const { return reason_; }
    const char* tempName() const { return tempName_; }

    DiskFile file;

private:
    int dirFd_;
    std::string nativeDirectory_;
    char tempName_[platform::tempNameSize] = {};
    int reason_ = 0;
};

// Archives of older writers record no CRC; their members pass on their decoding alone.
bool crcMatches(const ArchiveEntry& entry, uint32_t crc) {
    return entry.crc32 == crc32NotRecorded || crc == entry.crc32;
}

// Directories made by this command, with the times they get once nothing more is
// written into them.
struct MadeDirectory {
    std::string name;
    uint32_t attributes;
    platform::FileTimes times;
};

platform::FileTimes timesOf(const ArchiveEntry& entry) {
    return platform::FileTimes{entry.creationTime, entry.lastAccessTime, entry.lastWriteTime};
}

// A directory keeps its owner's write right while members are extracted into it; at the
// end it gets its stored permissions whole, when the entry carries a directory's mode.
void finishDirectory(const platform::ExtractionTree& tree, const MadeDirectory& directory) {
    int reason = 0;
    int fd = tree.openDirectory(directory.name, false, reason);
    if (fd < 0) return;
    platform::ExtractionTree::applyTimes(fd, directory.times);
    mode_t mode = mode_t(directory.attributes >> 16);
    if ((mode & S_IFMT) == S_IFDIR) ::fchmod(fd, mode & 0777);
    ::close(fd);
}

void extractDirectory(const platform::ExtractionTree& tree, const ArchiveEntry& entry, const std::string& name,
                      std::vector<MadeDirectory>* made) {
    std::printf("Creating %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
    if (settings.noPaths) return;
    DirectoryHandle directory(openMemberDirectory(tree, name, name));
    platform::ExtractionTree::applyAttributes(directory.fd, entry.attributes, true);
    platform::ExtractionTree::applyTimes(directory.fd, timesOf(entry));
    if (made != nullptr) made->push_back({name, entry.attributes, timesOf(entry)});
}

void extractFile(const platform::ExtractionTree& tree, ArchiveFile& archive, const ArchiveEntry& entry,
                 std::string name, MemberDecoder& decoder) {
    if (settings.noPaths) {
        size_t slash = name.rfind('\\');
        if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    std::printf("Extracting %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
    // Stores and segments are 32-bit: no writer makes a larger member.
    if (entry.size > 0x7FFFFFFF) raiseError("damaged archive: member too large: " + toDisplayName(name));
    if (entry.size > 0) decoder.prepare(entry);
    std::string directoryName, leaf;
    splitName(name, directoryName, leaf);
    DirectoryHandle directory(openMemberDirectory(tree, directoryName, name));

    // What is in the target's place now is replaced only as the answer allows, and only by
    // the complete file: until then it stays as it was.
    platform::EntryKind existing = platform::ExtractionTree::kindAt(directory.fd, leaf.c_str());
    if (existing == platform::EntryKind::Directory) raiseFileError("Cannot open file for writing", name, EISDIR);
    bool replace = existing != platform::EntryKind::Missing;
    if (replace && !askOverwrite(settings.overwriteQuery)) return;

    std::string nativeDirectory = platform::toNativePath(joinPath(settings.extractPath, directoryName).c_str());
    if (!nativeDirectory.empty()) nativeDirectory += '/';
    PartialFile output(directory.fd, nativeDirectory);
    if (!output.made()) raiseFileError("Cannot open file for writing", name, output.reason());
    if (entry.size > 0) {
        uint32_t crc = decoder.decode(archive, entry, &output.file);
        if (!crcMatches(entry, crc)) raiseError("CRC check failed: " + toDisplayName(name));
    }
    platform::ExtractionTree::applyAttributes(output.file.handle, entry.attributes, false);
    platform::ExtractionTree::applyTimes(output.file.handle, timesOf(entry));
    int reason = 0;
    bool placed = replace ? ::renameat(directory.fd, output.tempName(), directory.fd, leaf.c_str()) == 0
                          : platform::ExtractionTree::renameNoReplace(directory.fd, output.tempName(), leaf.c_str(), reason);
    if (replace && !placed) reason = errno;
    if (!placed) raiseFileError("Cannot open file for writing", name, reason);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string reduceMemberName(const char* name) {
    const char* p = name;
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p += 2;
    std::string reduced;
    while (*p != '\0') {
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p)) ++p;
        std::string component(start, p);
        if (*p != '\0') ++p;
        if (component.empty() || component == "." || component == "..") continue;
        if (!reduced.empty()) reduced += '\\';
        reduced += component;
    }
    return reduced;
}

namespace {

void extractSelected(const platform::ExtractionTree& tree, ArchiveFile& archive, const ArchiveEntry& entry,
                     std::vector<MadeDirectory>* made, MemberDecoder& decoder) {
    std::string name = reduceMemberName(entry.name);
    if (name.empty()) return;
    if (entry.isDirectory())
        extractDirectory(tree, entry, name, made);
    else
        extractFile(tree, archive, entry, name, decoder);
}

// Decodes one file member without writing it anywhere; raises what extraction would,
// the CRC failure included.
void testMember(ArchiveFile& archive, const ArchiveEntry& entry, const std::string& shown,
                MemberDecoder& decoder) {
    if (entry.size > 0x7FFFFFFF) raiseError("damaged archive: member too large");
    if (entry.size == 0) return;
    decoder.prepare(entry);
    uint32_t crc = decoder.decode(archive, entry, nullptr);
    if (!crcMatches(entry, crc)) raiseError("CRC check failed: " + shown);
}

}  // namespace

int testFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder) {
    int tested = 0, failed = 0;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        if (entry.isDirectory() || !selection.selects(entry.name, settings.exclusions)) continue;
        std::string shown = toDisplayName(entry.name);
        ++tested;
        // A damaged entry was reported when the archive was opened.
        if (entry.damaged) {
            ++failed;
            std::printf("Testing %s failed\n", shown.c_str());
            continue;
        }
        // The line comes once the member is decoded: on a terminal the progress line holds
        // the same line meanwhile and is blanked when it ends.
        try {
            testMember(archive, entry, shown, decoder);
            std::printf("Testing %s ok\n", shown.c_str());
        } catch (const OrvikError& error) {
            // A damaged member does not stop the test of the others.
            ++failed;
            std::string message = error.what();
            if (!message.ends_with(": " + shown)) message += ": " + shown;
            std::printf("Testing %s failed\n", shown.c_str());
            std::fflush(stdout);
            std::fprintf(stderr, "Error: %s\n", message.c_str());
            std::fflush(stderr);
        }
        std::fflush(stdout);
    }
    std::printf("%d member(s) tested, %d failed\n", tested, failed);
    std::fflush(stdout);
    return failed;
}

void extractEntryWith(ArchiveFile& archive, const ArchiveEntry& entry, MemberDecoder& decoder) {
    platform::ExtractionTree tree(settings.extractPath);
    extractSelected(tree, archive, entry, nullptr, decoder);
}

void extractFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder) {
    platform::ExtractionTree tree(settings.extractPath);
    std::vector<MadeDirectory> made;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        // A damaged entry was reported when the archive was opened.
        if (entry.damaged || !selection.selects(entry.name, settings.exclusions)) continue;
        // One member that cannot be extracted does not stop the others.
        try {
            extractSelected(tree, archive, entry, &made, decoder);
        } catch (const OrvikError& error) {
            // Each failure names the member it concerns, as the test command does.
            std::string message = error.what();
            std::string shown = toDisplayName(entry.name);
            if (message.find(shown) == std::string::npos) message += ": " + shown;
            reportMemberError(message.c_str());
        }
    }
    // Creating members changed the directories' times; the deepest get theirs back first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) finishDirectory(tree, *it);
}
