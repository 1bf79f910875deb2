/*
 * Converts chunk headers to and from their six bytes, encodes the archive header payload and
 * computes entry chunk lengths. Integers are moved byte by byte with shifts, so the stored form
 * depends neither on the host's byte order nor on struct padding.
 */
#include "archive/archive_format.h"

#include "base/disk_file.h"
#include "base/program_kind.h"

void encodeChunkHeader(const ChunkHeader& header, uint8_t (&bytes)[chunkHeaderSize]) {
    bytes[0] = header.kind;
    bytes[1] = header.check;
    for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<uint8_t>(header.length >> (8 * i));
}

ChunkHeader decodeChunkHeader(const uint8_t (&bytes)[chunkHeaderSize]) {
    ChunkHeader header;
    header.kind = bytes[0];
    header.check = bytes[1];
    // Starts from the default length of 0 and takes the highest byte first.
    for (int i = 3; i >= 0; --i) header.length = (header.length << 8) | bytes[2 + i];
    return header;
}

ChunkHeader readChunkHeader(DiskFile& file) {
    uint8_t bytes[chunkHeaderSize];
    file.read(bytes, sizeof bytes);
    return decodeChunkHeader(bytes);
}

void writeChunkHeader(DiskFile& file, const ChunkHeader& header) {
    uint8_t bytes[chunkHeaderSize];
    encodeChunkHeader(header, bytes);
    file.write(bytes, sizeof bytes);
}

const ArchiveSignature& programSignature() { return isOrvikExp() ? orvikExpSignature : orvikSignature; }

const ArchiveSignature* programSolidSignature() { return isOrvikExp() ? &orvikExpSolidSignature : &orvikSolidSignature; }

void encodeArchiveHeaderPayload(const ArchiveSignature& signature, uint8_t (&payload)[archiveHeaderLength]) {
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(signature.magic[i]);
    payload[4] = static_cast<uint8_t>(signature.version);
    payload[5] = static_cast<uint8_t>(signature.version >> 8);
}

uint8_t headerCheckByte(const uint8_t* payload, size_t length) {
    uint8_t sum = 0;
    // For the payload of orvikSignature the bytes add up to 335, which is stored as 79.
    for (size_t i = 0; i < length && i < 16; ++i) sum = static_cast<uint8_t>(sum + payload[i]);
    return sum;
}

size_t entryPayloadSize(ChunkKind kind, size_t nameLength, size_t shared) {
    size_t size = entryCommonSize + nameLength + 1;
    if (hasSizeFields(kind)) size += entrySizesSize;
    if (isRelativeKind(kind)) {
        size += 1;  // sharedPrefix
        // An RDir name of 10 characters sharing 4 takes 28 + 10 + 1 + 1 - 4 = 36 bytes. shared
        // must not exceed nameLength.
        size -= shared;
    }
    return size;
}

uint32_t declaredEntryLength(ChunkKind kind, size_t nameLength, size_t shared) {
    size_t size = entryPayloadSize(kind, nameLength, shared);
    // readDirectory adds these 2 bytes back, so both places must change together.
    if (!hasSizeFields(kind)) size -= 2;
    return static_cast<uint32_t>(size);
}
