#include "archive/archive_file.h"

ChunkKind fullEntryKind(const ArchiveEntry& entry) {
    if (entry.isDirectory()) return ChunkKind::Dir;
    return entry.size == 0 ? ChunkKind::EmptyFile : ChunkKind::File;
}

ArchiveFile::ArchiveFile() : entries_(std::make_unique<OwningList<ArchiveEntry>>()) {}

ArchiveFile::~ArchiveFile() = default;

void ArchiveFile::appendEntry(const ArchiveEntry& entry) { entries_->append(new ArchiveEntry(entry)); }

void ArchiveFile::closeArchive() {
    // The owning list deletes its entries from the last to the first.
    entries_ = std::make_unique<OwningList<ArchiveEntry>>();
    file.close();
    readSize_ = -1;
    holdsSolidUnits = false;
}
