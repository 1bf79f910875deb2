#include "app/add_operation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <unordered_set>

#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/entry_name_comparator.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/source_page_check.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/compare_names.h"
#include "fs/directory_listing.h"
#include "fs/file_stamp.h"
#include "fs/mask_list.h"
#include "fs/name_comparator.h"
#include "fs/native_names.h"
#include "platform/native_file.h"
#include "platform/path_ops.h"
#include "ppmii/context_model.h"

namespace {

void announce(const char* name) {
    std::printf("Adding %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
}

// Device and inode of a file, to know an archive under any of its names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool operator==(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

FileIdentity identityOf(const std::string& name) {
    struct stat info {};
    if (::stat(platform::toNativePath(name.c_str()).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {info.st_dev, info.st_ino, true};
}

// The part of a native path after its last '/'.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string statisticsLine(uint64_t size, uint64_t packedSize, bool modelWasRestored) {
    int percent = size == 0 ? 100 : int(int64_t(packedSize * 100) / int64_t(size));
    float ratio = size == 0 ? 8.0f : float(double(packedSize) * 8.0 / double(size));
    char line[128];
    std::snprintf(line, sizeof line, "%10" PRId64 " -> %10" PRId64 ", %3d%%, %2.3f bpb%s\n", int64_t(size),
                  int64_t(packedSize), percent, double(ratio), modelWasRestored ? ", *" : "");
    return line;
}

namespace {

[[noreturn]] void raiseSourceFileError(const char* what, const char* name, int reason) {
    raiseSourceError(std::string(what) + ": " + toDisplayName(name) + ": " + std::strerror(reason));
}

}  // namespace

void addFile(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    try {
        captureFileInfo(name, entry);
    } catch (const SourceFileError&) {
        throw;
    } catch (const OrvikError& error) {
        int reason = errno;
        raiseSourceFileError(error.what(), name, reason);
    }
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        newArchive.appendEntry(entry);
        return;
    }
    DiskFile source;
    source.handle = platform::openFile(name, false, true);
    if (!source.isOpen()) raiseSourceFileError("Cannot open file", name, errno);
    platform::FileVersion opened;
    if (!platform::versionOfHandle(source.handle, opened)) raiseSourceFileError("Cannot read file", name, errno);
    int64_t size = opened.size;
    if (size < 0 || uint64_t(size) > largestAddableSize)
        raiseSourceError("File too large to compress (2 GiB or more): " + toDisplayName(name));
    entry.size = uint64_t(size);
    {
        PagedStore store(source);
        // The CRC-32 comes from the very bytes the coder reads; a page that reads back
        // different later fails the file.
        SourcePageCheck check(entry.size, toDisplayName(name));
        store.observer = &check;
        DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
        std::string found = detectContent(store, uint32_t(size), detection, settings.codecTable);
        if (settings.verbose && !found.empty()) std::fputs(found.c_str(), stdout);
        modelRestored = false;
        writeFileBlock(store, newArchive, entry, &check);
    }
    // A file written, grown, cut or replaced while it was coded is not what was stored.
    platform::FileVersion now, named;
    if (!platform::versionOfHandle(source.handle, now) || !platform::versionOfName(name, named) ||
        !(now == opened) || !(named == opened))
        raiseSourceError("changed while being compressed: " + toDisplayName(name));
    // The text transform keeps its notice until the console may show it.
    std::string textNotice = takeTextCodecNotice();
    if (settings.verbose && !textNotice.empty()) std::fputs(textNotice.c_str(), stdout);
    source.close();
    if (settings.verbose) std::fputs(statisticsLine(entry.size, entry.packedSize, modelRestored).c_str(), stdout);
    newArchive.appendEntry(entry);
}

void addFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
              const StringList& includeMasks, std::vector<std::string>& movedSources) {
    std::string newArchiveFileName = lastComponent(newArchive.name);
    settings.exclusions.appendCopy(toStoredName(oldArchive.name).c_str());
    settings.exclusions.appendCopy(newArchiveFileName.c_str());

    quickSort(listing, NameComparator());
    // The names above miss an archive reached through another path ("./arc.kq", an
    // absolute path, a link); its identity does not.
    FileIdentity oldIdentity = identityOf(oldArchive.name);
    FileIdentity newIdentity = identityOf(newArchive.name);
    std::vector<const char*> selected;
    for (int i = 0; i < listing.count; ++i) {
        const char* name = listing.at(i);
        if (!isSelected(name, includeMasks, settings.exclusions)) continue;
        FileIdentity identity = identityOf(name);
        if (identity == oldIdentity || identity == newIdentity) continue;
        selected.push_back(name);
    }
    quickSort(oldArchive.entries(), EntryNameComparator());

    // Names whose files went into the new archive; only these may be moved.
    std::unordered_set<const char*> stored;
    // A file that cannot be stored as it is leaves nothing in the new archive, which keeps
    // the old member of that name if there is one; the other files go on.
    auto add = [&](const char* name, const ArchiveEntry* old) {
        int64_t start = newArchive.file.tell();
        try {
            addFile(name, newArchive);
            stored.insert(name);
        } catch (const SourceFileError& error) {
            takeTextCodecNotice();
            newArchive.file.truncate(start);
            newArchive.file.seek(start);
            reportMemberError(error.what());
            if (old != nullptr) newArchive.copyKeptEntry(oldArchive, *old);
        }
    };
    size_t i = 0;
    int j = 0;
    int oldCount = oldArchive.entryCount();
    while (i < selected.size() && j < oldCount) {
        const ArchiveEntry& old = oldArchive.entry(j);
        int c = compareNames(old.name, selected[i]);
        if (c < 0) {
            newArchive.copyKeptEntry(oldArchive, old);
            ++j;
        } else if (c > 0) {
            announce(selected[i]);
            add(selected[i], nullptr);
            ++i;
        } else {
            announce(selected[i]);
            if (askOverwrite(settings.overwriteQuery))
                add(selected[i], &old);
            else
                newArchive.copyKeptEntry(oldArchive, old);
            ++i;
            ++j;
        }
    }
    for (; i < selected.size(); ++i) {
        announce(selected[i]);
        add(selected[i], nullptr);
    }
    for (; j < oldCount; ++j) newArchive.copyKeptEntry(oldArchive, oldArchive.entry(j));

    if (!settings.moveSources) return;
    // From the last name to the first, so a directory comes after everything below it.
    for (int k = listing.count - 1; k >= 0; --k) {
        const char* name = listing.at(k);
        if (stored.count(name) != 0) movedSources.emplace_back(name);
    }
}
