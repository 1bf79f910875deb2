/*
 * Writes a new archive from the members the selection does not pick: the loop copies those outside
 * solid units, then the keeper handles the units with the same test.
 */
#include "app/delete_operation.h"

#include "app/settings.h"
#include "base/error.h"
#include "fs/name_selection.h"

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const NameSelection& selection,
                 SolidUnitKeeper keeper) {
    // Raised before anything is copied; the keeper call at the end relies on it.
    if (oldArchive.holdsSolidUnits && keeper == nullptr) raiseError("solid units cannot be rewritten here");
    auto kept = [&selection](const ArchiveEntry& entry) { return !selection.selects(entry.name, settings.exclusions); };
    for (int i = 0; i < oldArchive.entryCount(); ++i) {
        const ArchiveEntry& entry = oldArchive.entry(i);
        if (!entry.isSolid() && kept(entry)) newArchive.copyKeptEntry(oldArchive, entry);
    }
    if (oldArchive.holdsSolidUnits) keeper(oldArchive, newArchive, kept);
}
