// Read mode of ArchiveFile, solid chunks: a SolidUnit opens a unit, a SolidMember after a
// file entry places that member in it.
#include <string>

#include "archive/archive_file.h"
#include "archive/read_ahead.h"
#include "archive/solid_unit.h"
#include "fs/native_names.h"

namespace {

// Goes from the last byte down, so the first ends up lowest: bytes 01 02 with width 2 give 0x0201,
// or 513.
uint64_t littleEndian(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

// A unit chunk fills readingUnit_, and the member marks after it are checked against it. Each
// return leaves in at the end of the chunk, so damage in one does not throw off the reading of the
// next.
void ArchiveFile::readSolidChunk(const ChunkHeader& header, ReadAhead& in, ArchiveEntry* owner, bool ownerHasSizes,
                                 int64_t chunkStart) {
    const int64_t payloadEnd = in.position() + int64_t(header.length);
    if (header.kind == uint8_t(ChunkKind::SolidUnit)) {
        // Cleared before the length check, so marks after a damaged unit cannot be placed in the
        // unit before it.
        readingUnit_ = ReadingUnit{};
        if (header.length < solidUnitHeaderSize) {
            noteDamage("damaged archive: the solid unit at offset " + std::to_string(chunkStart) + " is too short");
        } else {
            uint8_t bytes[solidUnitHeaderSize];
            in.read(bytes, sizeof bytes);
            readingUnit_.position = chunkStart;
            readingUnit_.inputSize = littleEndian(bytes, 8);
            readingUnit_.memberCount = uint32_t(littleEndian(bytes + 8, 4));
        }
        in.skip(payloadEnd - in.position());
        return;
    }
    // A SolidMember chunk.
    if (owner == nullptr || owner->damaged) {
        if (owner == nullptr)
            noteDamage("damaged archive: the solid member mark at offset " + std::to_string(chunkStart) +
                       " belongs to no entry");
        in.skip(header.length);
        return;
    }
    auto refuse = [&](const char* what) {
        owner->damaged = true;
        noteDamage("damaged archive: " + toDisplayName(owner->name) + ": " + what);
        // Measured from the current position, so it works both before and after the mark's bytes
        // are read.
        in.skip(payloadEnd - in.position());
    };
    if (!ownerHasSizes || owner->isDirectory() || owner->size == 0) return refuse("a solid mark on an entry without bytes");
    if (header.length != solidMemberPayloadSize) return refuse("its solid mark has the wrong length");
    if (readingUnit_.position < 0) return refuse("a solid member outside any unit");
    uint8_t bytes[solidMemberPayloadSize];
    in.read(bytes, sizeof bytes);
    const uint64_t offset = littleEndian(bytes, 8);
    if (readingUnit_.membersSeen >= readingUnit_.memberCount) return refuse("more members than its solid unit holds");
    // Subtracting avoids a sum that could wrap in 64 bits, and the first test keeps the difference
    // from going below zero. With an input of 100 and offset 60, a member of 40 fits and one of 41
    // is refused.
    if (offset > readingUnit_.inputSize || owner->size > readingUnit_.inputSize - offset)
        return refuse("its bytes lie outside its solid unit");
    ++readingUnit_.membersSeen;
    owner->unitPos = readingUnit_.position;
    owner->unitOffset = offset;
}
