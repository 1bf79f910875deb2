// orvik's addFile: the source is read through a paged store and coded with the PPMII
// engine, in place at the end of the archive or, for a parallel add, into a scratch file.
#include <cstdio>

#include "app/add_operation.h"
#include "app/serial_codec_table.h"
#include "app/settings.h"
#include "app/solid_add.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/prepared_member.h"
#include "archive/transform_trial.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/source_page_check.h"
#include "base/temp_file_registry.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

namespace {

// Detection, the transform trial and the block of the file name; writeBlock codes the
// store (with the check watching it) and returns whether a model was restarted.
// Detection may edit table for later files; the trial and the block use it.
template <class WriteBlock>
void codeSource(const char* name, ArchiveEntry& entry, std::string* collected, CodecTable& table,
                WriteBlock writeBlock) {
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
        sayVerbose(collected, detectContent(store, uint32_t(size), detection, table));
        TransformTrial trial({settings.trialTransforms, settings.forcedCodecEntries, blockEngineOf(settings)},
                             table);
        sayVerbose(collected, trial.run(store));
        restored = writeBlock(store, check);
    }
    checkSourceUnchanged(name, source, opened);
    // The text transform keeps its notice until the console may show it.
    sayVerbose(collected, takeTextCodecNotice());
    source.close();
    sayVerbose(collected, statisticsLine(entry.size, entry.packedSize, restored));
}

// Codes a file into member with table (a worker's copy, or the serial table in its turn).
void prepareFileWith(const char* name, PreparedMember& member, CodecTable& table) {
    codeSource(name, member.entry, &member.messages, table, [&](PagedStore& store, SourcePageCheck& check) {
        member.block.createTemp(tempFileRegistry);
        member.hasBlock = true;
        return writeBlockBody(store, member.block, member.entry, blockEngineOf(settings), table, &check);
    });
}

}  // namespace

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
    codeSource(name, entry, nullptr, settings.codecTable, [&](PagedStore& store, SourcePageCheck& check) {
        return writeFileBlock(store, newArchive, entry, blockEngineOf(settings), settings.codecTable, &check);
    });
    newArchive.appendEntry(entry);
}

void prepareFile(const char* name, PreparedMember& member) {
    ArchiveEntry& entry = member.entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        return;
    }
    const CodecTable used = serialCodecTable();
    CodecTable table = used;
    prepareFileWith(name, member, table);
    // The trial consults codecs beside the groups' own: any change of the table since the
    // copy codes the file again.
    member.settle = [name, used, table](PreparedMember& prepared) {
        if (settleCodecTable(used, table)) return;
        prepareAgainInTurn(prepared,
                           [name](PreparedMember& again, CodecTable& serial) { prepareFileWith(name, again, serial); });
    };
}

void addFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
              const NameSelection& selection, std::vector<std::string>& movedSources) {
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFile, &prepareFile, 0, &runSolidAddSteps);
}
