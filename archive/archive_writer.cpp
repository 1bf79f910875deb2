// Write mode of ArchiveFile: the temporary archive, entry chunks in full or relative form,
// and kept members copied from an old archive chunk by chunk.
#include <cstring>

#include "archive/archive_file.h"
#include "archive/read_ahead.h"
#include "base/error.h"
#include "base/temp_file_registry.h"

namespace {

void putLittleEndian(uint8_t*& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
}

// Leading bytes two names share, counted up to maxSharedBytes and never past either end.
size_t sharedNameBytes(const char* a, const char* b) {
    size_t s = 0;
    while (s < maxSharedBytes && a[s] != '\0' && a[s] == b[s]) ++s;
    return s;
}

ChunkKind relativeKindOf(ChunkKind full) {
    switch (full) {
    case ChunkKind::Dir: return ChunkKind::RDir;
    case ChunkKind::File: return ChunkKind::RFile;
    default: return ChunkKind::EmptyRFile;
    }
}

}  // namespace

void ArchiveFile::createArchive() {
    closeArchive();
    char tempName[platform::tempNameSize];
    if (!file.createEntered(".", tempName, tempFileRegistry)) raiseError("Cannot create temporary file");
    name = tempName;

    uint8_t payload[archiveHeaderLength];
    encodeArchiveHeaderPayload(programSignature(), payload);
    ChunkHeader header{static_cast<uint8_t>(ChunkKind::ArchiveHeader), headerCheckByte(payload, sizeof payload),
                       archiveHeaderLength};
    writeChunkHeader(file, header);
    file.write(payload, sizeof payload);
}

size_t ArchiveFile::encodeEntryChunk(const ArchiveEntry& entry, uint8_t* chunk) const {
    const size_t nameLength = strnlen(entry.name, entryNameSize);
    if (nameLength > maxEntryNameLength) raiseError("File name too long");

    ChunkKind kind = fullEntryKind(entry);
    size_t shared = 0;
    if (entryCount() > 0) {
        const char* previous = this->entry(entryCount() - 1).name;
        // The first bytes must agree and not be the end of the name: an empty name has
        // nothing to share.
        if (entry.name[0] != '\0' && entry.name[0] == previous[0]) {
            shared = sharedNameBytes(entry.name, previous);
            kind = relativeKindOf(kind);
        }
    }

    ChunkHeader header{static_cast<uint8_t>(kind), 0, declaredEntryLength(kind, nameLength, shared)};
    uint8_t headerBytes[chunkHeaderSize];
    encodeChunkHeader(header, headerBytes);
    std::memcpy(chunk, headerBytes, chunkHeaderSize);
    uint8_t* out = chunk + chunkHeaderSize;
    putLittleEndian(out, entry.attributes, 4);
    putLittleEndian(out, entry.creationTime, 8);
    putLittleEndian(out, entry.lastAccessTime, 8);
    putLittleEndian(out, entry.lastWriteTime, 8);
    if (hasSizeFields(kind)) {
        putLittleEndian(out, entry.size, 8);
        putLittleEndian(out, entry.packedSize, 8);
        putLittleEndian(out, entry.crc32, 4);
    }
    if (isRelativeKind(kind)) *out++ = static_cast<uint8_t>(shared - 1);
    std::memcpy(out, entry.name + shared, nameLength - shared);
    out += nameLength - shared;
    *out++ = 0;
    return static_cast<size_t>(out - chunk);
}

void ArchiveFile::writeEntry(const ArchiveEntry& entry) {
    uint8_t chunk[maxEntryChunkSize];
    file.write(chunk, encodeEntryChunk(entry, chunk));
}

void ArchiveFile::copyKeptEntry(ArchiveFile& oldArchive, const ArchiveEntry& entry) {
    ArchiveEntry copy = entry;
    DiskFile& source = oldArchive.file;
    const int64_t end = oldArchive.readSize_ >= 0 ? oldArchive.readSize_ : source.size();
    const int64_t start = file.tell();

    // The entry and the small chunks after it are gathered and written at once; a chunk too
    // large for the buffer goes straight from file to file.
    uint8_t out[maxEntryChunkSize + 2 * ReadAhead::capacity];
    size_t pending = encodeEntryChunk(copy, out);
    copy.dataPos = static_cast<uint64_t>(start) + pending;

    // The member's Block, and any chunk of a kind this program does not know, travel with it.
    ReadAhead in(source, static_cast<int64_t>(entry.dataPos));
    while (in.position() < end) {
        uint8_t headerBytes[chunkHeaderSize];
        in.read(headerBytes, sizeof headerBytes);
        ChunkHeader header = decodeChunkHeader(headerBytes);
        // A solid unit starts the members that follow it, not the tail of this one.
        if (isEntryKind(header.kind) || (oldArchive.holdsSolidUnits && header.kind == uint8_t(ChunkKind::SolidUnit)))
            break;
        if (pending + chunkHeaderSize + header.length > sizeof out) {
            file.write(out, pending);
            pending = 0;
        }
        std::memcpy(out + pending, headerBytes, chunkHeaderSize);
        pending += chunkHeaderSize;
        if (pending + header.length <= sizeof out && header.length <= ReadAhead::capacity) {
            in.read(out + pending, header.length);
            pending += header.length;
        } else {
            file.write(out, pending);
            pending = 0;
            source.seek(in.position());
            copyBytes(source, file, header.length);
            in.skip(header.length);
        }
    }
    file.write(out, pending);
    appendEntry(copy);
}
