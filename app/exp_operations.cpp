#include "app/exp_operations.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "app/add_operation.h"
#include "app/extract_operation.h"
#include "app/settings.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/exp_block_layout.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/file_stamp.h"
#include "fs/native_names.h"
#include "platform/virtual_memory.h"

namespace {

ExpStreamCoder* activeCoder = nullptr;

ExpStreamCoder& streamCoder() {
    if (activeCoder == nullptr) raiseError("no PPM* stream coder in this build");
    return *activeCoder;
}

// Fixed tables of the engine, beside its 63 bytes per window byte.
constexpr uint64_t engineFixedBytes = 64162303;
constexpr int largestWindowLog = 24;

std::vector<uint8_t> memberBuffer(const std::string& displayName, uint64_t size, int windowLog) {
    checkMemberFitsMemory(displayName, size, windowLog);
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        raiseError("Not enough memory to hold " + displayName + " (" + std::to_string(size) + " bytes)");
    }
    return buffer;
}

// Decodes a member into a buffer of its size, reserved before its target is touched, and
// writes it to the target (when there is one) in one write.
class MemoryMemberDecoder final : public MemberDecoder {
public:
    void prepare(const ArchiveEntry& entry) override {
        buffer.clear();
        buffer.shrink_to_fit();
        // The window of the block is not known yet; the largest one bounds it.
        buffer = memberBuffer(toDisplayName(entry.name), entry.size, largestWindowLog);
    }

    uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) override {
        if (buffer.size() != entry.size) prepare(entry);
        archive.file.seek(int64_t(entry.dataPos));
        readExpFileBlock(archive, buffer, entry, streamCoder());
        if (target != nullptr) target->write(buffer.data(), buffer.size());
        return crc32Of(buffer.data(), buffer.size());
    }

private:
    std::vector<uint8_t> buffer;
};

void printStatistics(const ArchiveEntry& entry) {
    if (settings.verbose) std::fputs(statisticsLine(entry.size, entry.packedSize, false).c_str(), stdout);
}

}  // namespace

void setExpStreamCoder(ExpStreamCoder& coder) { activeCoder = &coder; }

uint64_t expMemoryNeed(uint64_t size, int windowLog) {
    const uint64_t window = std::min<uint64_t>(size, uint64_t(1) << windowLog);
    return 2 * size + 63 * window + engineFixedBytes;
}

void checkMemberFitsMemory(const std::string& displayName, uint64_t size, int windowLog) {
    const uint64_t need = expMemoryNeed(size, windowLog);
    const uint64_t machine = platform::physicalMemoryBytes();
    if (machine != 0 && need > machine)
        raiseError("Not enough memory for " + displayName + ": it needs about " + std::to_string(need >> 20) +
                   " MB (the file and its transformed streams are held in memory), the machine has " +
                   std::to_string(machine >> 20) + " MB");
}

void addFileExp(const char* name, ArchiveFile& newArchive) {
    ArchiveEntry entry;
    captureSource(name, entry);
    if (entry.isDirectory()) {
        entry.size = 0;
        entry.packedSize = 0;
        newArchive.writeEntry(entry);
        printStatistics(entry);
        newArchive.appendEntry(entry);
        return;
    }
    // The file is read whole, once: its CRC-32 is the one of the bytes coded. A file that
    // changed while it was read is not what was stored.
    std::vector<uint8_t> file;
    {
        DiskFile source;
        const platform::FileVersion opened = openSource(name, source);
        const int64_t size = opened.size;
        if (size < 0 || uint64_t(size) > largestAddableSize)
            raiseSourceError("File too large to compress (2 GiB or more): " + toDisplayName(name));
        file = memberBuffer(toDisplayName(name), uint64_t(size), settings.windowLog);
        if (!file.empty()) source.read(file.data(), file.size());
        checkSourceUnchanged(name, source, opened);
        source.close();
    }
    entry.size = file.size();
    const DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
    const std::string found = detectContentInMemory(file, detection, settings.codecTable);
    if (settings.verbose && !found.empty()) std::fputs(found.c_str(), stdout);
    writeExpFileBlock(file, newArchive, entry, blockEngineOf(settings), settings.codecTable, streamCoder());
    // The text transform keeps its notice until the console may show it.
    const std::string textNotice = takeTextCodecNotice();
    if (settings.verbose && !textNotice.empty()) std::fputs(textNotice.c_str(), stdout);
    printStatistics(entry);
    newArchive.appendEntry(entry);
}

void addFilesExp(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                 const NameSelection& selection, std::vector<std::string>& movedSources) {
    addFilesWith(oldArchive, newArchive, listing, selection, movedSources, &addFileExp);
}

void extractFilesExp(ArchiveFile& archive, const NameSelection& selection) {
    MemoryMemberDecoder decoder;
    extractFilesWith(archive, selection, decoder);
}

int testFilesExp(ArchiveFile& archive, const NameSelection& selection) {
    MemoryMemberDecoder decoder;
    return testFilesWith(archive, selection, decoder);
}
