/*
 * Hands out members of decoded solid units to threads that share one map. The first caller for a
 * unit position inserts the entry under the cache lock but decodes with that lock released, so
 * lookups of other units go on meanwhile. Later callers find the entry and sleep until it is
 * marked ready. Each caller then copies its own range under the unit's lock, and its use count
 * holds off eviction until the copy ends.
 */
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

void SolidUnitCache::evict() {
    for (;;) {
        size_t idle = 0;
        auto oldest = units.end();
        for (auto it = units.begin(); it != units.end(); ++it) {
            // Callers hold a plain pointer to their unit, so erasing one that is in use or still
            // decoding would leave that pointer dangling.
            if (it->second->users != 0 || !it->second->ready) continue;
            ++idle;
            if (oldest == units.end() || it->second->lastUse < oldest->second->lastUse) oldest = it;
        }
        // With keptUnits at 2 and idle units last used at 5, 7 and 9, the first pass erases 5 and
        // the second counts two and returns.
        if (idle <= keptUnits) return;
        units.erase(oldest);
    }
}

uint32_t SolidUnitCache::decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target) {
    Unit* unit = nullptr;
    bool decodesIt = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = units.find(entry.unitPos);
        if (found == units.end()) {
            evict();
            found = units.emplace(entry.unitPos, std::make_unique<Unit>()).first;
            decodesIt = true;
        }
        unit = found->second.get();
        ++unit->users;
        unit->lastUse = ++clock;
    }
    // However this member ends, the unit is no longer in its use.
    struct Release {
        SolidUnitCache& cache;
        Unit& unit;
        ~Release() {
            std::lock_guard<std::mutex> guard(cache.lock);
            --unit.users;
        }
    } release{*this, *unit};

    if (decodesIt) {
        std::string error;
        try {
            unit->scratch.createTemp(tempFileRegistry);
            PagedStore store(unit->scratch);
            decodeSolidUnit(archive.file, entry.unitPos, store);
            // Members are read from the scratch file itself, not through the store, so pages still
            // held in memory must be written out first.
            store.flushAll();
        } catch (const OrvikError& failure) {
            error = failure.what();
            unit->scratch.close();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            // The failure is kept as text for the waiting threads, and ready is set after it as
            // well, or they would never wake.
            unit->error = error;
            unit->ready = true;
        }
        readySignal.notify_all();
    } else {
        std::unique_lock<std::mutex> guard(lock);
        readySignal.wait(guard, [unit] { return unit->ready; });
    }
    if (!unit->error.empty()) raiseError(unit->error + " (in the solid unit of " + toDisplayName(entry.name) + ")");

    std::lock_guard<std::mutex> copying(unit->copying);
    constexpr uint64_t pieceSize = 1 << 20;
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(entry.size, pieceSize)));
    uint32_t state = crc32Start;
    unit->scratch.seek(int64_t(entry.unitOffset));
    for (uint64_t done = 0; done < entry.size;) {
        size_t run = size_t(std::min(entry.size - done, pieceSize));
        unit->scratch.read(piece.data(), run);
        if (target != nullptr) target->write(piece.data(), run);
        state = crc32Update(state, piece.data(), run);
        done += run;
    }
    return crc32Finish(state);
}
