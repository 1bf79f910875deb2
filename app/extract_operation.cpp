#include "app/extract_operation.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "app/overwrite_question.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "fs/delete_path.h"
#include "fs/directory_path.h"
#include "fs/file_stamp.h"
#include "fs/name_selection.h"
#include "fs/native_names.h"
#include "fs/path_names.h"
#include "platform/file_metadata.h"
#include "platform/path_ops.h"

namespace {

bool targetExists(const std::string& target) {
    DiskFile probe;
    try {
        probe.open(target.c_str(), false, false);
    } catch (const OrvikError&) {
        return false;
    }
    probe.close();
    return true;
}

// Archives of older writers record no CRC; their members pass on their decoding alone.
bool crcMatches(const ArchiveEntry& entry, uint32_t crc) {
    return entry.crc32 == crc32NotRecorded || crc == entry.crc32;
}

// Directories made by this command, with the times they get once nothing more is
// written into them.
struct MadeDirectory {
    std::string target;
    uint32_t attributes;
    platform::FileTimes times;
};

// A directory keeps its owner's write right while members are extracted into it; at the
// end it gets its stored permissions whole, when the entry carries a directory's mode.
void finishDirectory(const MadeDirectory& directory) {
    platform::setFileTimes(directory.target.c_str(), directory.times);
    mode_t mode = mode_t(directory.attributes >> 16);
    if ((mode & S_IFMT) == S_IFDIR) ::chmod(platform::toNativePath(directory.target.c_str()).c_str(), mode & 0777);
}

void extractDirectory(const ArchiveEntry& entry, const std::string& name, std::vector<MadeDirectory>* made) {
    std::printf("Creating %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
    if (settings.noPaths) return;
    std::string target = joinPath(settings.extractPath, name);
    makeDirectoryPath((target + "\\").c_str());
    restoreFileInfo(target.c_str(), entry);
    if (made != nullptr)
        made->push_back({target, entry.attributes,
                         platform::FileTimes{entry.creationTime, entry.lastAccessTime, entry.lastWriteTime}});
}

void extractFile(ArchiveFile& archive, const ArchiveEntry& entry, std::string name, MemberDecoder& decoder) {
    if (settings.noPaths) {
        size_t slash = name.rfind('\\');
        if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    std::printf("Extracting %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
    // Stores and segments are 32-bit: no writer makes a larger member.
    if (entry.size > 0x7FFFFFFF) raiseError("damaged archive: member too large: " + toDisplayName(name));
    if (entry.size > 0) decoder.prepare(entry);
    std::string target = joinPath(settings.extractPath, name);
    if (targetExists(target)) {
        if (!askOverwrite(settings.overwriteQuery)) return;
        deletePath(target.c_str());
    }
    makeDirectoryPath(target.c_str());
    DiskFile output;
    try {
        output.open(target.c_str(), true, false);
    } catch (const OrvikError&) {
        raiseError("Cannot open file for writing");
    }
    if (entry.size > 0) {
        uint32_t crc = decoder.decode(archive, entry, &output);
        if (!crcMatches(entry, crc)) {
            output.close();
            deletePath(target.c_str());
            raiseError("CRC check failed: " + toDisplayName(name));
        }
    }
    output.close();
    restoreFileInfo(target.c_str(), entry);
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

void extractSelected(ArchiveFile& archive, const ArchiveEntry& entry, std::vector<MadeDirectory>* made,
                     MemberDecoder& decoder) {
    std::string name = reduceMemberName(entry.name);
    if (name.empty()) return;
    if (entry.isDirectory())
        extractDirectory(entry, name, made);
    else
        extractFile(archive, entry, name, decoder);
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
    extractSelected(archive, entry, nullptr, decoder);
}

void extractFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder) {
    std::vector<MadeDirectory> made;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        if (selection.selects(entry.name, settings.exclusions)) extractSelected(archive, entry, &made, decoder);
    }
    // Creating members changed the directories' times; the deepest get theirs back first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) finishDirectory(*it);
}
