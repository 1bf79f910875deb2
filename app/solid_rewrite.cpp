/*
 * Sorts the solid entries of the old archive into their units and carries each unit over according
 * to how many members the callback keeps. The map is ordered by position, so units reach the new
 * archive in their old sequence.
 */
#include "app/solid_rewrite.h"

#include <algorithm>
#include <map>
#include <vector>

#include "archive/archive_file.h"
#include "archive/solid_unit.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/scratch_store.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"

namespace {

// Codes the kept members of a decoded unit as a new unit at the end of newArchive.
void recodeUnit(ArchiveFile& oldArchive, ArchiveFile& newArchive, const std::vector<const ArchiveEntry*>& kept) {
    ScratchStore decoded;
    const SolidUnitInfo info = decodeSolidUnit(oldArchive.file, kept.front()->unitPos, *decoded);
    ScratchStore input;
    std::vector<ArchiveEntry> members;
    int32_t at = 0;
    // Closes the gaps of dropped members: kept members of 100 and 50 bytes at offsets 0 and 300
    // land at 0 and 100.
    for (const ArchiveEntry* member : kept) {
        (*input).copyFrom(at, *decoded, int32_t(member->unitOffset), int32_t(member->size));
        at += int32_t(member->size);
        members.push_back(*member);
    }
    DiskFile body;
    body.createTemp(tempFileRegistry);
    codeSolidUnitBody(*input, uint32_t(at), codecForStoredId(info.codecId), info.codecParams, info.engine, body);
    // The write position left by the coder is taken as the body's length, so nothing may move it
    // in between.
    appendSolidUnit(newArchive, body, uint64_t(body.tell()), members);
}

}  // namespace

void keepSolidUnits(ArchiveFile& oldArchive, ArchiveFile& newArchive,
                    const std::function<bool(const ArchiveEntry&)>& keep) {
    // The entries may have been sorted by name; a unit's members are found by its position.
    std::map<int64_t, std::vector<const ArchiveEntry*>> units;
    for (int i = 0; i < oldArchive.entryCount(); ++i) {
        const ArchiveEntry& entry = oldArchive.entry(i);
        // Addresses are stored rather than copies, because the solid add's callback recognises an
        // entry by its address.
        if (entry.isSolid()) units[entry.unitPos].push_back(&entry);
    }
    for (auto& [position, members] : units) {
        // recodeUnit lays bytes out in the order it is given, and kept inherits this one.
        std::sort(members.begin(), members.end(),
                  [](const ArchiveEntry* a, const ArchiveEntry* b) { return a->unitOffset < b->unitOffset; });
        std::vector<const ArchiveEntry*> kept;
        for (const ArchiveEntry* member : members)
            if (keep(*member)) kept.push_back(member);
        // recodeUnit reads the first kept member to find the unit, so an empty list must not reach
        // it.
        if (kept.empty()) continue;
        if (kept.size() == members.size())
            copySolidUnit(oldArchive, newArchive, members);
        else
            recodeUnit(oldArchive, newArchive, kept);
    }
}
