// orvik-exp's addFile: the source is read whole into memory, detected and transformed there,
// and coded with the calling thread's PPM* stream coder, in place at the end of the archive
// or, for a parallel add, into a scratch file within the memory budget of the files in coding.
#include <cstdio>
#include <memory>
#include <vector>

#include "app/add_operation.h"
#include "app/exp_memory_budget.h"
#include "app/exp_operations.h"
#include "app/exp_thread_coder.h"
#include "app/serial_codec_table.h"
#include "app/settings.h"
#include "app/solid_add.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/exp_block_layout.h"
#include "archive/prepared_member.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

namespace {

// The budget of the parallel add in progress; none in a serial one. Set before the
// workers start and cleared after they are joined.
MemoryBudget* filesBudget = nullptr;

// Whether a and b give the same codec to every content type of the member's groups.
bool sameCodecs(const CodecTable& a, const CodecTable& b, const std::vector<uint8_t>& contentTypes) {
    for (uint8_t type : contentTypes)
        if (&codecForContent(a, type) != &codecForContent(b, type)) return false;
    return true;
}

class BudgetScope {
public:
    explicit BudgetScope(MemoryBudget* budget) { filesBudget = budget; }
    ~BudgetScope() { filesBudget = nullptr; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

// Reads the file name whole, detects its content (with table, which detection may edit)
// and codes it with writeBlock(file, entry), then says the text transform's notice and the
// statistics line. Returns the content types of the groups.
template <class WriteBlock>
std::vector<uint8_t> codeSource(const char* name, ArchiveEntry& entry, std::string* collected, CodecTable& table,
                                WriteBlock writeBlock) {
    // The file is read whole, once: its CRC-32 is the one of the bytes coded. A file that
    // changed while it was read is not what was stored.
    std::vector<uint8_t> file;
    std::unique_ptr<MemoryLease> lease;
    {
        DiskFile source;
        const platform::FileVersion opened = openSource(name, source);
        const int64_t size = opened.size;
        if (size < 0 || uint64_t(size) > largestAddableSize)
            raiseSourceError("File too large to compress (2 GiB or more): " + toDisplayName(name));
        lease = std::make_unique<MemoryLease>(filesBudget, fileShareOfMemory(uint64_t(size), settings.windowLog));
        file = expMemberBuffer(toDisplayName(name), uint64_t(size), settings.windowLog);
        if (!file.empty()) source.read(file.data(), file.size());
        checkSourceUnchanged(name, source, opened);
        source.close();
    }
    entry.size = file.size();
    const DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
    sayVerbose(collected, detectContentInMemory(file, detection, table));
    std::vector<uint8_t> contentTypes;
    for (int i = 0; i < codecGroupCount; ++i) contentTypes.push_back(codecGroups[i].codecId);
    writeBlock(file, entry);
    // The text transform keeps its notice until the console may show it.
    sayVerbose(collected, takeTextCodecNotice());
    sayVerbose(collected, statisticsLine(entry.size, entry.packedSize, false));
    return contentTypes;
}

// Codes a file into member with table; its directory case is prepareFileExp's.
std::vector<uint8_t> prepareFileWith(const char* name, PreparedMember& member, CodecTable& table) {
    return codeSource(name, member.entry, &member.messages, table,
                      [&](const std::vector<uint8_t>& file, ArchiveEntry& coded) {
                          member.block.createTemp(tempFileRegistry);
                          member.hasBlock = true;
                          writeExpBlockBody(file, member.block, coded, blockEngineOf(settings), table,
                                            threadExpStreamCoder());
                      });
}

// The main thread's turn of a member a worker coded with used: when the serial table
// gives any of its groups another codec, the file is coded again with it; the serial
// table then takes the member's edits.
void settleMember(const char* name, PreparedMember& member, const CodecTable& used, const CodecTable& after,
                  const std::vector<uint8_t>& contentTypes) {
    // Only the codecs of its groups matter to the member's bytes.
    if (sameCodecs(used, settings.codecTable, contentTypes)) {
        takeCodecTableEdits(used, after);
        return;
    }
    // The settle function being run stays in place.
    prepareAgainInTurn(member, [name](PreparedMember& again, CodecTable& table) { prepareFileWith(name, again, table); });
}

}  // namespace

MemoryBudget* expFilesBudget() { return filesBudget; }

void setExpFilesBudget(MemoryBudget* budget) { filesBudget = budget; }

void addFileExp(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        sayVerbose(nullptr, statisticsLine(0, 0, false));
        newArchive.appendEntry(entry);
        return;
    }
    codeSource(name, entry, nullptr, settings.codecTable, [&](const std::vector<uint8_t>& file, ArchiveEntry& coded) {
        writeExpFileBlock(file, newArchive, coded, blockEngineOf(settings), settings.codecTable,
                          threadExpStreamCoder());
    });
    newArchive.appendEntry(entry);
}

void prepareFileExp(const char* name, PreparedMember& member) {
    ArchiveEntry& entry = member.entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        sayVerbose(&member.messages, statisticsLine(0, 0, false));
        return;
    }
    const CodecTable used = serialCodecTable();
    CodecTable table = used;
    std::vector<uint8_t> contentTypes = prepareFileWith(name, member, table);
    member.settle = [name, used, table, contentTypes](PreparedMember& prepared) {
        settleMember(name, prepared, used, table, contentTypes);
    };
}

void addFilesExp(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                 const NameSelection& selection, std::vector<std::string>& movedSources) {
    const int workers = expAddWorkerCount(settings);
    std::unique_ptr<MemoryBudget> budget;
    if (workers > 1) budget = filesBudgetFor(workers);
    BudgetScope scope(budget.get());
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFileExp, &prepareFileExp, workers,
                 &runSolidAddSteps);
}
