#include "app/solid_extract.h"

#include <algorithm>
#include <vector>

#include "archive/archive_file.h"
#include "archive/solid_unit.h"
#include "base/crc32.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "fs/native_names.h"

uint32_t SolidUnitCache::decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) {
    std::lock_guard<std::mutex> guard(lock);
    if (entry.unitPos != unitPos) {
        scratch.close();
        error.clear();
        unitPos = entry.unitPos;
        try {
            scratch.createTemp(tempFileRegistry);
            PagedStore store(scratch);
            decodeSolidUnit(archive.file, unitPos, store);
            store.flushAll();
        } catch (const OrvikError& failure) {
            error = failure.what();
            scratch.close();
        }
    }
    const std::string shown = toDisplayName(entry.name);
    if (!error.empty()) raiseError(error + " (in the solid unit of " + shown + ")");
    constexpr uint64_t pieceSize = 1 << 20;
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(entry.size, pieceSize)));
    uint32_t state = crc32Start;
    scratch.seek(int64_t(entry.unitOffset));
    for (uint64_t done = 0; done < entry.size;) {
        size_t run = size_t(std::min(entry.size - done, pieceSize));
        scratch.read(piece.data(), run);
        if (target != nullptr) target->write(piece.data(), run);
        state = crc32Update(state, piece.data(), run);
        done += run;
    }
    return crc32Finish(state);
}
