// orvik's addFile: the source is read through a paged store and coded with the PPMII
// engine.
#include <cstdio>

#include "app/add_operation.h"
#include "app/settings.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/transform_trial.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/source_page_check.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

void addFile(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        newArchive.appendEntry(entry);
        return;
    }
    DiskFile source;
    const platform::FileVersion opened = openSource(name, source);
    int64_t size = opened.size;
    if (size < 0 || uint64_t(size) > largestAddableSize)
        raiseSourceError("File too large to compress (2 GiB or more): " + toDisplayName(name));
    entry.size = uint64_t(size);
    bool restored = false;
    {
        PagedStore store(source);
        // The CRC-32 comes from the very bytes the coder reads; a page that reads back
        // different later fails the file.
        SourcePageCheck check(entry.size, toDisplayName(name));
        store.observer = &check;
        DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
        std::string found = detectContent(store, uint32_t(size), detection, settings.codecTable);
        if (settings.verbose && !found.empty()) std::fputs(found.c_str(), stdout);
        TransformTrial trial({settings.trialTransforms, settings.forcedCodecEntries, blockEngineOf(settings)},
                             settings.codecTable);
        std::string verdicts = trial.run(store);
        if (settings.verbose && !verdicts.empty()) std::fputs(verdicts.c_str(), stdout);
        restored = writeFileBlock(store, newArchive, entry, blockEngineOf(settings), settings.codecTable, &check);
    }
    checkSourceUnchanged(name, source, opened);
    // The text transform keeps its notice until the console may show it.
    std::string textNotice = takeTextCodecNotice();
    if (settings.verbose && !textNotice.empty()) std::fputs(textNotice.c_str(), stdout);
    source.close();
    if (settings.verbose) std::fputs(statisticsLine(entry.size, entry.packedSize, restored).c_str(), stdout);
    newArchive.appendEntry(entry);
}

void addFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
              const NameSelection& selection, std::vector<std::string>& movedSources) {
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFile);
}

