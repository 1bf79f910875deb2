// orvik's member decoder: a block is decoded into a paged store over a scratch file,
// which is then copied to the target.
#include <algorithm>
#include <vector>

#include "app/extract_operation.h"
#include "app/solid_extract.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"

namespace {

// Copies size bytes from the start of scratch to target and returns their CRC-32; without
// a target (command t) the bytes only pass through the CRC.
uint32_t copyWithCrc(DiskFile& scratch, DiskFile* target, uint64_t size) {
    constexpr uint64_t pieceSize = 1 << 20;
    std::vector<uint8_t> piece(size_t(std::min(size, pieceSize)));
    uint32_t state = crc32Start;
    scratch.seek(0);
    for (uint64_t done = 0; done < size;) {
        size_t run = size_t(std::min(size - done, pieceSize));
        scratch.read(piece.data(), run);
        if (target != nullptr) target->write(piece.data(), run);
        state = crc32Update(state, piece.data(), run);
        done += run;
    }
    return crc32Finish(state);
}

// Decodes the member's block into a scratch file and copies it to target (when there is
// one); the CRC-32 of the member's bytes. Extraction and the test share this road.
class ScratchMemberDecoder final : public MemberDecoder {
public:
    uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) override;
    // Every value decoding changes is the calling thread's own: its model, its groups and
    // codecParams, its scratch files.
    bool concurrent() const override { return true; }

private:
    SolidUnitCache solidUnits;
};

uint32_t ScratchMemberDecoder::decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) {
    if (entry.isSolid()) return solidUnits.decode(archive, entry, target);
    archive.file.seek(int64_t(entry.dataPos));
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    {
        PagedStore store(scratch);
        readFileBlock(archive, store, entry);
        store.flushAll();
    }
    uint32_t crc = copyWithCrc(scratch, target, entry.size);
    scratch.close();
    return crc;
}

}  // namespace

void extractEntry(ArchiveFile& archive, const ArchiveEntry& entry) {
    ScratchMemberDecoder decoder;
    extractEntryWith(archive, entry, decoder);
}

void extractFiles(ArchiveFile& archive, const NameSelection& selection) {
    ScratchMemberDecoder decoder;
    extractFilesWith(archive, selection, decoder);
}

int testFiles(ArchiveFile& archive, const NameSelection& selection) {
    ScratchMemberDecoder decoder;
    return testFilesWith(archive, selection, decoder);
}

