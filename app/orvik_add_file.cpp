// orvik's addFile: the source is read through a paged store and coded with the PPMII
// engine, in place at the end of the archive or, for a parallel add, into a scratch file.
#include <cstdio>

#include "app/add_operation.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/prepared_member.h"
#include "archive/transform_trial.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

namespace {

// A verbose line, printed at once (collected == nullptr) or kept for the main thread.
void say(std::string* collected, const std::string& text) {
    if (!settings.verbose || text.empty()) return;
    if (collected != nullptr)
        *collected += text;
    else
        std::fputs(text.c_str(), stdout);
}

void openSource(const char* name, DiskFile& source, ArchiveEntry& entry) {
    source.open(name, false, true);
    int64_t size = source.size();
    if (size < 0 || uint64_t(size) > largestAddableSize)
        raiseError("File too large to compress (2 GiB or more): " + toDisplayName(name));
    entry.size = uint64_t(size);
}

// Detection, the transform trial and the block of an open source; writeBlock codes the
// store and returns whether a model was restarted.
template <class WriteBlock>
void codeSource(DiskFile& source, ArchiveEntry& entry, std::string* collected, WriteBlock writeBlock) {
    bool restored = false;
    {
        PagedStore store(source);
        DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
        say(collected, detectContent(store, uint32_t(entry.size), detection, settings.codecTable));
        TransformTrial trial({settings.trialTransforms, settings.forcedCodecEntries, blockEngineOf(settings)},
                             settings.codecTable);
        say(collected, trial.run(store));
        restored = writeBlock(store);
    }
    // The text transform keeps its notice until the console may show it.
    say(collected, takeTextCodecNotice());
    source.close();
    say(collected, statisticsLine(entry.size, entry.packedSize, restored));
}

}  // namespace

void addFile(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    captureFileInfo(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        newArchive.appendEntry(entry);
        return;
    }
    DiskFile source;
    openSource(name, source, entry);
    codeSource(source, entry, nullptr, [&](PagedStore& store) {
        return writeFileBlock(store, newArchive, entry, blockEngineOf(settings), settings.codecTable);
    });
    newArchive.appendEntry(entry);
}

void prepareFile(const char* name, PreparedMember& member) {
    ArchiveEntry& entry = member.entry;
    captureFileInfo(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        return;
    }
    DiskFile source;
    openSource(name, source, entry);
    member.block.createTemp(tempFileRegistry);
    member.hasBlock = true;
    codeSource(source, entry, &member.messages, [&](PagedStore& store) {
        return writeBlockBody(store, member.block, entry, blockEngineOf(settings), settings.codecTable);
    });
}

void addFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
              const NameSelection& selection, std::vector<std::string>& movedSources) {
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFile, &prepareFile);
}
