#pragma once
// Members of solid units for x, e and t: a unit is decoded from its start into a scratch
// file once, and each selected member is copied out of it with its CRC-32. Members may be
// asked for by several workers at once: one of them decodes a unit while the others that
// need it wait, and units of different workers decode side by side. A few units stay
// decoded (members of one unit follow each other in the archive, so the workers' look-ahead
// spans at most a few); the oldest unused one goes first.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/disk_file.h"

class ArchiveFile;
struct ArchiveEntry;

class SolidUnitCache {
public:
    // Copies the member's bytes to target (or only reads them when target is null) and
    // returns their CRC-32. archive is the caller's own descriptor of the archive. A unit
    // that cannot be decoded raises its error for every member of it, each time naming the
    // member.
    uint32_t decode(ArchiveFile& archive, const ArchiveEntry& entry, DiskFile* target);

    // Units kept decoded beyond those in use.
    static constexpr size_t keptUnits = 2;

private:
    struct Unit {
        bool ready = false;
        std::string error;  // why it could not be decoded
        DiskFile scratch;   // the decoded unit
        std::mutex copying;  // the scratch file has one position
        int users = 0;
        uint64_t lastUse = 0;
    };

    // Drops decoded units nobody uses, the least recently used first, down to keptUnits.
    void evict();  // under lock

    std::mutex lock;
    std::condition_variable readySignal;
    std::map<int64_t, std::unique_ptr<Unit>> units;  // by unit position
    uint64_t clock = 0;
};
