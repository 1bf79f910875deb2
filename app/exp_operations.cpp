#include "app/exp_operations.h"

#include <algorithm>
#include <new>

#include "app/exp_memory_budget.h"
#include "app/exp_thread_coder.h"
#include "app/extract_operation.h"
#include "app/settings.h"
#include "app/solid_extract.h"
#include "archive/archive_file.h"
#include "archive/exp_block_layout.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "fs/native_names.h"
#include "platform/virtual_memory.h"

namespace {

constexpr int largestWindowLog = 24;

bool hasBytesToDecode(const ArchiveEntry& entry) {
    return !entry.isDirectory() && !entry.damaged && entry.size > 0 && entry.size <= 0x7FFFFFFF;
}

// Decodes a member into a buffer of its size and writes it to the target (when there is
// one) in one write. Members may be decoded on several threads at once, each with its
// own stream coder, while the members in decoding fit in the memory available.
class MemoryMemberDecoder final : public MemberDecoder {
public:
    bool concurrent() const override { return true; }

    // As for adding: switch j, else the processors, fewer when the workers' engines do not
    // fit; never more than the members with bytes to decode.
    int workerCount(ArchiveFile& archive, const std::vector<int>& members) override {
        int decodable = 0;
        for (int index : members) decodable += hasBytesToDecode(archive.entry(index)) ? 1 : 0;
        if (decodable < 2) return 1;
        const int workers = std::min(expAddWorkerCount(settings), decodable);
        if (workers > 1) budget = filesBudgetFor(workers);
        setExpFilesBudget(budget.get());
        return workers;
    }

    ~MemoryMemberDecoder() override { setExpFilesBudget(nullptr); }

    // The window of the block is not known yet; the largest one bounds it. A member the
    // machine cannot hold fails here, before its target is touched.
    void prepare(const ArchiveEntry& entry) override {
        checkMemberFitsMemory(toDisplayName(entry.name), entry.size, largestWindowLog);
    }

    uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) override {
        // A solid member's unit takes its own share while it is decoded (see ExpSolidBodyCoder);
        // a member waiting for its unit holds none.
        if (entry.isSolid()) return solidUnits.decode(archive, entry, target);
        MemoryLease lease(budget.get(), fileShareOfMemory(entry.size, largestWindowLog));
        std::vector<uint8_t> buffer = expMemberBuffer(toDisplayName(entry.name), entry.size, largestWindowLog);
        archive.file.seek(int64_t(entry.dataPos));
        readExpFileBlock(archive, buffer, entry, threadExpStreamCoder());
        if (target != nullptr) target->write(buffer.data(), buffer.size());
        return crc32Of(buffer.data(), buffer.size());
    }

private:
    std::unique_ptr<MemoryBudget> budget;  // with workers: of the members in decoding
    SolidUnitCache solidUnits;
};

}  // namespace

uint64_t expMemoryNeed(uint64_t size, int windowLog) {
    const uint64_t window = std::min<uint64_t>(size, uint64_t(1) << windowLog);
    return 2 * size + 63 * window + expEngineFixedBytes;
}

void checkMemberFitsMemory(const std::string& displayName, uint64_t size, int windowLog) {
    const uint64_t need = expMemoryNeed(size, windowLog);
    const uint64_t machine = platform::physicalMemoryBytes();
    if (machine != 0 && need > machine)
        raiseError("Not enough memory for " + displayName + ": it needs about " + std::to_string(need >> 20) +
                   " MB (the file and its transformed streams are held in memory), the machine has " +
                   std::to_string(machine >> 20) + " MB");
}

std::vector<uint8_t> expMemberBuffer(const std::string& displayName, uint64_t size, int windowLog) {
    checkMemberFitsMemory(displayName, size, windowLog);
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        raiseError("Not enough memory to hold " + displayName + " (" + std::to_string(size) + " bytes)");
    }
    return buffer;
}

void extractFilesExp(ArchiveFile& archive, const NameSelection& selection) {
    MemoryMemberDecoder decoder;
    extractFilesWith(archive, selection, decoder);
}

int testFilesExp(ArchiveFile& archive, const NameSelection& selection) {
    MemoryMemberDecoder decoder;
    return testFilesWith(archive, selection, decoder);
}
