#include "app/delete_operation.h"

#include "app/settings.h"
#include "fs/mask_list.h"

void deleteFiles(ArchiveFile& oldArchive, ArchiveFile& newArchive, const StringList& includeMasks) {
    for (int i = 0; i < oldArchive.entryCount(); ++i) {
        const ArchiveEntry& entry = oldArchive.entry(i);
        if (!isSelected(entry.name, includeMasks, settings.exclusions)) newArchive.copyKeptEntry(oldArchive, entry);
    }
}
