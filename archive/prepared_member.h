#pragma once
// A file member coded away from the archive, by a worker: its entry with the final sizes
// and CRC-32, its block in a scratch file, the verbose lines its coding printed, and the
// error that stopped it. The main thread appends it to the new archive in serial order.
#include <exception>
#include <string>

#include "archive/archive_file.h"
#include "base/disk_file.h"

struct PreparedMember {
    ArchiveEntry entry;
    DiskFile block;  // the block's bytes from 0, when hasBlock
    bool hasBlock = false;
    std::string messages;
    std::exception_ptr error;
};

// Writes the member's entry chunk, then (for a file) the Block chunk header and the block,
// at the end of archive, and appends the entry: the same bytes as coding it in place.
// Closes, and so deletes, the scratch file.
void appendPreparedMember(PreparedMember& member, ArchiveFile& archive);
