// Read mode of ArchiveFile: opening, the header checks and the directory of entries.
#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "archive/read_ahead.h"
#include "base/error.h"
#include "fs/native_names.h"
#include "platform/native_file.h"

namespace {

// Starts at the highest byte, so 34 12 with width 2 gives 0x1234; width may be at most 8.
uint64_t littleEndian(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// TooLong means the whole room was filled without a zero; PastTheEnd means the file ended before
// one came.
enum class NameEnd { Found, TooLong, PastTheEnd };

// Reads a zero-terminated name into name[start..]; no more than 259 - start bytes may come
// before the zero.
NameEnd readEntryName(ReadAhead& in, char (&name)[entryNameSize], size_t start) {
    // start is at most 256, which still leaves room for 3 bytes. The read stops before name's last
    // byte, which stays zero.
    const size_t room = maxEntryNameLength + 1 - start;
    size_t got = in.peek(name + start, room);
    const void* zero = std::memchr(name + start, 0, got);
    if (zero == nullptr) {
        // Nothing is skipped on failure, so the caller still stands at the start of the name and
        // can jump by the declared length.
        std::memset(name + start, 0, entryNameSize - start);
        return got == room ? NameEnd::TooLong : NameEnd::PastTheEnd;
    }
    size_t used = static_cast<size_t>(static_cast<const char*>(zero) - (name + start)) + 1;
    // What came after the zero is the next chunk, not part of the name.
    std::memset(name + start + used, 0, entryNameSize - start - used);
    in.skip(static_cast<int64_t>(used));
    return NameEnd::Found;
}

const char* earlyEntryMessage(ChunkKind kind) {
    switch (kind) {
    case ChunkKind::RDir: return "Early RDir entry";
    case ChunkKind::RFile: return "Early RFile entry";
    default: return "Early EmptyRFile entry";
    }
}

}  // namespace

void ArchiveFile::openArchive(const std::string& archiveName, bool createIfMissing, DamagePolicy policy) {
    closeArchive();
    // closeArchive leaves the findings in place, so they stay readable after a close and are
    // dropped only here.
    findings_.clear();
    name = archiveName;
    // A pipe or a device would block or never end: an archive is a regular file.
    bool notRegular = false;
    file.handle = platform::openRegularFile(name.c_str(), notRegular);
    if (notRegular) raiseError("Cannot open source archive: " + name + ": not a regular file");
    if (!file.isOpen()) {
        if (!createIfMissing) raiseError("Cannot open source archive");
        try {
            // The new file is closed at once and reopened the way an existing one is;
            // readDirectory then sees length 0 and returns without entries.
            file.open(name.c_str(), true, false);
            file.close();
        } catch (const OrvikError&) {
            raiseError("Cannot open source archive");
        }
        file.handle = platform::openRegularFile(name.c_str(), notRegular);
        if (!file.isOpen()) raiseError("Cannot open source archive");
    }
    readDirectory();
    // The whole directory has been read by now; Refuse raises just the first finding in file
    // order.
    if (policy == DamagePolicy::Refuse && !findings_.empty()) raiseError(findings_.front());
}

namespace {

const char* const tooLongName = "File name too long";

std::string atOffset(int64_t position) { return "at offset " + std::to_string(position); }

std::string damagedEntry(const ArchiveEntry& entry, const char* what) {
    return "damaged archive: " + toDisplayName(entry.name) + ": " + what;
}

}  // namespace

// Walks the chunks once from the file position to the end. Faults in the archive header raise at
// once, while damage met later becomes a finding, and the walk goes on wherever the next chunk can
// still be located.
void ArchiveFile::readDirectory() {
    const int64_t end = file.size();
    readSize_ = end;
    ReadAhead in(file, file.tell());
    if (in.position() >= end) return;  // a file of length 0 is an empty archive

    // Reads through the ReadAhead, not with readChunkHeader, because the file's own position may
    // differ from in's.
    auto readHeader = [&in] {
        uint8_t bytes[chunkHeaderSize];
        in.read(bytes, sizeof bytes);
        return decodeChunkHeader(bytes);
    };
    ChunkHeader header = readHeader();
    if (header.kind != static_cast<uint8_t>(ChunkKind::ArchiveHeader)) raiseError("Archive header not found");
    if (header.length != archiveHeaderLength) raiseError("Unsupported codec");
    uint8_t payload[archiveHeaderLength];
    in.read(payload, sizeof payload);
    // With readsSolidUnits cleared, solid is null and a solid magic fails the comparison below as
    // "Unsupported codec".
    const ArchiveSignature* solid = readsSolidUnits ? programSolidSignature() : nullptr;
    holdsSolidUnits = solid != nullptr && std::memcmp(payload, solid->magic, 4) == 0;
    readingUnit_ = ReadingUnit{};
    if (!holdsSolidUnits && std::memcmp(payload, programSignature().magic, 4) != 0) raiseError("Unsupported codec");
    if (headerCheckByte(payload, sizeof payload) != header.check) raiseError("Chunk crc check failed");

    // The last entry appended, whose name a relative entry builds on. Blocks and foreign chunks in
    // between do not change it.
    const ArchiveEntry* previous = nullptr;
    // The entry a Block chunk met now would belong to; none right after a block.
    ArchiveEntry* owner = nullptr;
    bool ownerHasSizes = false;
    while (in.position() < end) {
        const int64_t chunkStart = in.position();
        if (end - chunkStart < int64_t(chunkHeaderSize)) {
            noteDamage("damaged archive: " + std::to_string(end - chunkStart) + " bytes after the last complete chunk");
            break;
        }
        header = readHeader();
        const int64_t payloadStart = in.position();
        if (!isEntryKind(header.kind)) {
            bool block = header.kind == static_cast<uint8_t>(ChunkKind::Block);
            // The sum is 64-bit, so a declared length near 4 GiB cannot wrap around and appear to
            // fit.
            if (payloadStart + int64_t(header.length) > end) {
                if (block && owner != nullptr) {
                    owner->damaged = true;
                    noteDamage(damagedEntry(*owner, "its block runs past the end of the archive"));
                } else {
                    noteDamage("damaged archive: the chunk " + atOffset(chunkStart) + " runs past the end of the archive");
                }
                break;
            }
            // In a plain archive these two kinds are passed over like any foreign chunk.
            if (holdsSolidUnits && (header.kind == uint8_t(ChunkKind::SolidUnit) ||
                                    header.kind == uint8_t(ChunkKind::SolidMember))) {
                readSolidChunk(header, in, owner, ownerHasSizes, chunkStart);
                owner = nullptr;
                continue;
            }
            // A unit's members follow it with nothing but their marks between them.
            readingUnit_.position = -1;
            if (block) {
                if (owner == nullptr) {
                    noteDamage("damaged archive: the block " + atOffset(chunkStart) + " belongs to no entry");
                } else if (owner->damaged) {
                    // Already reported with its entry.
                } else if (owner->isDirectory()) {
                    owner->damaged = true;
                    noteDamage(damagedEntry(*owner, "a directory entry with a block"));
                } else if (ownerHasSizes && owner->packedSize != header.length) {
                    owner->damaged = true;
                    noteDamage(damagedEntry(*owner, "its block's length disagrees with the packed size"));
                }
                owner = nullptr;
            }
            in.skip(header.length);
            continue;
        }
        ChunkKind kind = static_cast<ChunkKind>(header.kind);
        bool relative = isRelativeKind(kind);
        // Four kinds declare a length 2 short; the chunk ends where the name must end.
        const int64_t chunkEnd = payloadStart + int64_t(header.length) + (hasSizeFields(kind) ? 0 : 2);
        // Without a previous entry the name cannot be rebuilt, so the chunk is skipped and no
        // entry is kept. A block that follows it is then reported as belonging to no entry.
        if (relative && previous == nullptr) {
            noteDamage(earlyEntryMessage(kind));
            if (chunkEnd > end) break;
            in.skip(chunkEnd - payloadStart);
            continue;
        }

        // Entry chunks are parsed field by field.
        uint8_t fixed[entryCommonSize + entrySizesSize + 1];
        // The largest case, RFile, takes 28 + 20 + 1 = 49 bytes, exactly the size of fixed.
        size_t fixedSize = entryCommonSize + (hasSizeFields(kind) ? entrySizesSize : 0) + (relative ? 1 : 0);
        if (end - payloadStart < int64_t(fixedSize)) {
            noteDamage("damaged archive: " + std::to_string(end - chunkStart) + " bytes after the last complete chunk");
            break;
        }
        in.read(fixed, fixedSize);

        auto entry = std::make_unique<ArchiveEntry>();
        entry->attributes = static_cast<uint32_t>(littleEndian(fixed, 4));
        entry->creationTime = littleEndian(fixed + 4, 8);
        entry->lastAccessTime = littleEndian(fixed + 12, 8);
        entry->lastWriteTime = littleEndian(fixed + 20, 8);
        if (hasSizeFields(kind)) {
            entry->size = littleEndian(fixed + 28, 8);
            entry->packedSize = littleEndian(fixed + 36, 8);
            entry->crc32 = static_cast<uint32_t>(littleEndian(fixed + 44, 4));
        }
        // The last fixed byte holds the shared count minus one, so 0 means 1 shared byte and 255
        // means 256. The tail is read in behind that many bytes, and the gap is filled further
        // down.
        size_t shared = relative ? size_t{fixed[fixedSize - 1]} + 1 : 0;
        NameEnd nameEnd = readEntryName(in, entry->name, shared);
        if (nameEnd != NameEnd::Found) {
            if (nameEnd == NameEnd::TooLong) {
                findings_.emplace_back(tooLongName);
                // The declared length still tells where the next chunk starts.
                if (chunkEnd <= end && chunkEnd > in.position()) {
                    in.skip(chunkEnd - in.position());
                    continue;
                }
            }
            noteDamage("damaged archive: " + std::to_string(end - chunkStart) + " bytes after the last complete chunk");
            break;
        }
        // Completes the name in front of the tail: after dir\a.txt, 4 shared bytes and the tail
        // b.txt give dir\b.txt.
        if (relative) {
            // Writers never share more than the previous name holds.
            if (shared > std::strlen(previous->name)) {
                // The copy stays within both buffers, as shared is at most 256 of their 260 bytes.
                // The zeros copied after the shorter previous name end the string there.
                std::memcpy(entry->name, previous->name, shared);
                entry->damaged = true;
                noteDamage(damagedEntry(*entry, "its name shares more than the previous name holds"));
            } else {
                std::memcpy(entry->name, previous->name, shared);
            }
        }
        if (in.position() != chunkEnd) {
            // The entry is kept, and the walk resumes at the declared end, going backwards if need
            // be. It never goes back as far as payloadStart, so each round moves past its chunk
            // header and the loop ends.
            entry->damaged = true;
            noteDamage(damagedEntry(*entry, "its name does not end with its chunk"));
            // A lost terminator ran into the next chunk; the declared length knows better.
            if (chunkEnd > in.position() && chunkEnd <= end) in.skip(chunkEnd - in.position());
            else if (chunkEnd < in.position() && chunkEnd > payloadStart) in.skip(chunkEnd - in.position());
        }
        if (hasSizeFields(kind) && entry->isDirectory()) {
            entry->damaged = true;
            noteDamage(damagedEntry(*entry, "a file entry marked as a directory"));
        }
        // Set after any correction above, so it is the offset at which the member's own block
        // would begin.
        entry->dataPos = static_cast<uint64_t>(in.position());

        // Damaged entries are linked and appended as well, so that later relative names and the
        // following block still find their entry. The raw pointers stay valid because the list
        // takes over the same object.
        previous = entry.get();
        owner = entry.get();
        ownerHasSizes = hasSizeFields(kind);
        entries_->append(entry.release());
    }
    // The ReadAhead may have read beyond the point where parsing stopped, so the file is put back
    // there.
    file.seek(in.position());
}

bool ArchiveFile::findChunk(ChunkKind kind) {
    const int64_t end = file.size();
    while (file.tell() < end) {
        // Fewer than 6 bytes left before the end raise "Cannot read data from file" here.
        ChunkHeader header = readChunkHeader(file);
        if (isEntryKind(header.kind)) return false;
        if (header.kind == static_cast<uint8_t>(kind)) return true;
        // A length that leads past the end needs no check of its own: the loop condition then
        // fails and the search returns false.
        file.seek(file.tell() + header.length);
    }
    return false;
}
