#pragma once
// A file member coded away from the archive, by a worker: its entry with the final sizes
// and CRC-32, its block in a scratch file, the verbose lines its coding printed, and the
// error that stopped it. The main thread appends it to the new archive in serial order.
#include <exception>
#include <functional>
#include <string>

#include "archive/archive_file.h"
#include "base/disk_file.h"

struct PreparedMember {
    ArchiveEntry entry;
    DiskFile block;  // the block's bytes from 0, when hasBlock
    bool hasBlock = false;
    std::string messages;
    std::exception_ptr error;
    // Run by the main thread in the serial order before the member is appended, when the
    // worker set it: brings the member in line with what the files before it changed for
    // later ones (it may code the file again). An error it raises is the member's error.
    std::function<void(PreparedMember&)> settle;
};

// Writes the member's entry chunk, then (for a file) the Block chunk header and the block,
// at the end of archive, and appends the entry: the same bytes as coding it in place.
// Closes, and so deletes, the scratch file.
void appendPreparedMember(PreparedMember& member, ArchiveFile& archive);
