#pragma once
// Members of solid units for x, e and t: the unit is decoded from its start into a scratch
// file once, and each selected member is copied out of it with its CRC-32. Members of one
// unit follow each other in the archive, so the last unit decoded is all that is kept.
#include <cstdint>
#include <mutex>
#include <string>

#include "base/disk_file.h"

class ArchiveFile;
struct ArchiveEntry;

class SolidUnitCache {
public:
    // Copies the member's bytes to target (or only reads them when target is null) and
    // returns their CRC-32. A unit that cannot be decoded raises its error for every
    // member of it, each time naming the member.
    uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target);

private:
    std::mutex lock;  // one unit at a time, whoever asks
    int64_t unitPos = -1;
    DiskFile scratch;  // the decoded unit
    std::string error;  // why the unit at unitPos could not be decoded
};
