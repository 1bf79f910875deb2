// Read mode of ArchiveFile: opening, the header checks and the directory of entries.
#include <cstring>

#include "archive/archive_file.h"
#include "archive/read_ahead.h"
#include "base/error.h"

namespace {

uint64_t littleEndian(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Reads a zero-terminated name into name[start..]; no more than 259 - start bytes may come
// before the zero.
void readEntryName(ReadAhead& in, char (&name)[entryNameSize], size_t start) {
    const size_t room = maxEntryNameLength + 1 - start;
    size_t got = in.peek(name + start, room);
    const void* zero = std::memchr(name + start, 0, got);
    if (zero == nullptr) raiseError(got == room ? "File name too long" : "Cannot read data from file");
    size_t used = static_cast<size_t>(static_cast<const char*>(zero) - (name + start)) + 1;
    // What came after the zero is the next chunk, not part of the name.
    std::memset(name + start + used, 0, entryNameSize - start - used);
    in.skip(static_cast<int64_t>(used));
}

const char* earlyEntryMessage(ChunkKind kind) {
    switch (kind) {
    case ChunkKind::RDir: return "Early RDir entry";
    case ChunkKind::RFile: return "Early RFile entry";
    default: return "Early EmptyRFile entry";
    }
}

}  // namespace

void ArchiveFile::openArchive(const std::string& archiveName, bool createIfMissing) {
    closeArchive();
    name = archiveName;
    try {
        file.open(name.c_str(), false, false);
    } catch (const OrvikError&) {
        if (!createIfMissing) raiseError("Cannot open source archive");
        try {
            file.open(name.c_str(), true, false);
            file.close();
            file.open(name.c_str(), false, false);
        } catch (const OrvikError&) {
            raiseError("Cannot open source archive");
        }
    }
    readDirectory();
}

void ArchiveFile::readDirectory() {
    const int64_t end = file.size();
    readSize_ = end;
    ReadAhead in(file, file.tell());
    if (in.position() >= end) return;  // a file of length 0 is an empty archive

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
    if (std::memcmp(payload, programSignature().magic, 4) != 0) raiseError("Unsupported codec");
    if (headerCheckByte(payload, sizeof payload) != header.check) raiseError("Chunk crc check failed");

    const ArchiveEntry* previous = nullptr;
    while (in.position() < end) {
        header = readHeader();
        if (!isEntryKind(header.kind)) {
            in.skip(header.length);
            continue;
        }
        ChunkKind kind = static_cast<ChunkKind>(header.kind);
        bool relative = isRelativeKind(kind);
        if (relative && previous == nullptr) raiseError(earlyEntryMessage(kind));

        // Entry chunks are parsed field by field: four kinds declare a length 2 short.
        uint8_t fixed[entryCommonSize + entrySizesSize + 1];
        size_t fixedSize = entryCommonSize + (hasSizeFields(kind) ? entrySizesSize : 0) + (relative ? 1 : 0);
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
        size_t shared = relative ? size_t{fixed[fixedSize - 1]} + 1 : 0;
        readEntryName(in, entry->name, shared);
        if (relative) std::memcpy(entry->name, previous->name, shared);
        entry->dataPos = static_cast<uint64_t>(in.position());

        previous = entry.get();
        entries_->append(entry.release());
    }
    file.seek(in.position());
}

bool ArchiveFile::findChunk(ChunkKind kind) {
    const int64_t end = file.size();
    while (file.tell() < end) {
        ChunkHeader header = readChunkHeader(file);
        if (isEntryKind(header.kind)) return false;
        if (header.kind == static_cast<uint8_t>(kind)) return true;
        file.seek(file.tell() + header.length);
    }
    return false;
}
