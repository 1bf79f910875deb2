// orvik-exp's addFile: the source is read whole into memory, detected and transformed there,
// and coded with the calling thread's PPM* stream coder, in place at the end of the archive
// or, for a parallel add, into a scratch file within the memory budget of the files in coding.
#include <cstdio>
#include <memory>

#include "app/add_operation.h"
#include "app/exp_memory_budget.h"
#include "app/exp_operations.h"
#include "app/exp_thread_coder.h"
#include "app/settings.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/exp_block_layout.h"
#include "archive/prepared_member.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"

namespace {

// The budget of the parallel add in progress; none in a serial one. Set before the
// workers start and cleared after they are joined.
MemoryBudget* filesBudget = nullptr;

class BudgetScope {
public:
    explicit BudgetScope(MemoryBudget* budget) { filesBudget = budget; }
    ~BudgetScope() { filesBudget = nullptr; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

// A verbose line, printed at once (collected == nullptr) or kept for the main thread.
void say(std::string* collected, const std::string& text) {
    if (!settings.verbose || text.empty()) return;
    if (collected != nullptr)
        *collected += text;
    else
        std::fputs(text.c_str(), stdout);
}

// Reads the file name whole, detects its content and codes it with writeBlock(file, entry),
// then says the text transform's notice and the statistics line.
template <class WriteBlock>
void codeSource(const char* name, ArchiveEntry& entry, std::string* collected, WriteBlock writeBlock) {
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
    say(collected, detectContentInMemory(file, detection, settings.codecTable));
    writeBlock(file, entry);
    // The text transform keeps its notice until the console may show it.
    say(collected, takeTextCodecNotice());
    say(collected, statisticsLine(entry.size, entry.packedSize, false));
}

}  // namespace

void addFileExp(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        say(nullptr, statisticsLine(0, 0, false));
        newArchive.appendEntry(entry);
        return;
    }
    codeSource(name, entry, nullptr, [&](const std::vector<uint8_t>& file, ArchiveEntry& coded) {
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
        say(&member.messages, statisticsLine(0, 0, false));
        return;
    }
    codeSource(name, entry, &member.messages, [&](const std::vector<uint8_t>& file, ArchiveEntry& coded) {
        member.block.createTemp(tempFileRegistry);
        member.hasBlock = true;
        writeExpBlockBody(file, member.block, coded, blockEngineOf(settings), settings.codecTable,
                          threadExpStreamCoder());
    });
}

void addFilesExp(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                 const NameSelection& selection, std::vector<std::string>& movedSources) {
    const int workers = expAddWorkerCount(settings);
    std::unique_ptr<MemoryBudget> budget;
    if (workers > 1) budget = filesBudgetFor(workers);
    BudgetScope scope(budget.get());
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFileExp, &prepareFileExp, workers);
}
