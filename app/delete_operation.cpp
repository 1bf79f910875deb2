#include "app/delete_operation.h"

#include "app/settings.h"
#include "fs/name_selection.h"

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const NameSelection& selection) {
    for (int i = 0; i < oldArchive.entryCount(); ++i) {
        const ArchiveEntry& entry = oldArchive.entry(i);
        if (!selection.selects(entry.name, settings.exclusions)) newArchive.copyKeptEntry(oldArchive, entry);
    }
}
