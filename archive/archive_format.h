#pragma once
// Byte layout of an archive: a flat sequence of chunks, each a 6-byte header (kind, check
// byte, declared payload length) and its payload. All integers are little-endian, with no
// padding anywhere.
#include <cstddef>
#include <cstdint>

class DiskFile;

enum class ChunkKind : uint8_t {
    ArchiveHeader = 0,
    Dir = 1,         // directory entry, full name
    RDir = 2,        // directory entry, name relative to the previous entry
    File = 3,        // file entry with sizes, full name
    RFile = 4,       // file entry with sizes, relative name
    EmptyFile = 5,   // file of size 0, full name
    EmptyRFile = 6,  // file of size 0, relative name
    Block = 8,       // compressed data of the member whose entry comes just before
    SolidUnit = 10,  // the coded streams of several members, whose entries follow it
    SolidMember = 11,  // after a file entry: where its bytes lie in the unit before it
};

struct ChunkHeader {
    uint8_t kind = 0;  // a ChunkKind value, or any other byte in a foreign chunk
    uint8_t check = 0;
    uint32_t length = 0;  // payload bytes the writer declares after the header
};

inline constexpr size_t chunkHeaderSize = 6;

void encodeChunkHeader(const ChunkHeader& header, uint8_t (&bytes)[chunkHeaderSize]);
ChunkHeader decodeChunkHeader(const uint8_t (&bytes)[chunkHeaderSize]);
// Exactly 6 bytes; a short read raises "Cannot read data from file".
ChunkHeader readChunkHeader(DiskFile& file);
void writeChunkHeader(DiskFile& file, const ChunkHeader& header);

// ArchiveHeader payload: 4 magic characters and a 16-bit version.
inline constexpr uint32_t archiveHeaderLength = 6;
struct ArchiveSignature {
    char magic[4];
    uint16_t version;
};
inline constexpr ArchiveSignature orvikSignature = {{'K', 'Q', 'K', 'Q'}, 23};
inline constexpr ArchiveSignature orvikExpSignature = {{'O', '!', 'K', 'Q'}, 21};
// The signature of the program that runs (isOrvikExp).
const ArchiveSignature& programSignature();
// Archives that hold solid units carry a magic of their own, so that a reader that knows
// only the plain layout refuses them at open instead of misreading their members.
inline constexpr ArchiveSignature orvikSolidSignature = {{'K', 'Q', 'K', 'S'}, 23};
inline constexpr ArchiveSignature orvikExpSolidSignature = {{'O', '!', 'K', 'S'}, 21};
// The solid signature of the program that runs.
const ArchiveSignature* programSolidSignature();
void encodeArchiveHeaderPayload(const ArchiveSignature& signature, uint8_t (&payload)[archiveHeaderLength]);
// Sum modulo 256 of the first min(length, 16) payload bytes.
uint8_t headerCheckByte(const uint8_t* payload, size_t length);

// The check byte every Block chunk carries; entry chunks carry 0 and nobody reads it.
inline constexpr uint8_t blockCheckByte = 0xAA;

// Entry payloads: attributes (4) and creation, last access, last write FILETIMEs (8 each);
// file entries go on with size (8), packed size (8) and the CRC32 field (4); relative
// entries then hold sharedPrefix (shared bytes minus one); every entry ends with its name
// (or the tail after the shared bytes) and a zero byte.
inline constexpr size_t entryCommonSize = 28;
inline constexpr size_t entrySizesSize = 20;
inline constexpr uint32_t entryCrc32Value = 0xAA55AA55;
inline constexpr uint32_t directoryAttribute = 0x10;

// Longest stored name without its zero byte; the in-memory name buffer has room to spare.
inline constexpr size_t maxEntryNameLength = 258;
inline constexpr size_t entryNameSize = 260;
// Relative names share at most this many leading bytes (sharedPrefix 254).
inline constexpr size_t maxSharedBytes = 255;

inline bool isEntryKind(uint8_t kind) { return kind >= 1 && kind <= 6; }
inline bool isRelativeKind(ChunkKind kind) {
    return kind == ChunkKind::RDir || kind == ChunkKind::RFile || kind == ChunkKind::EmptyRFile;
}
inline bool hasSizeFields(ChunkKind kind) { return kind == ChunkKind::File || kind == ChunkKind::RFile; }

// Payload bytes that actually follow an entry chunk's header: n name characters, of which
// shared came from the previous entry (0 for full names).
size_t entryPayloadSize(ChunkKind kind, size_t nameLength, size_t shared);
// The length field stored for that payload: 2 short for Dir, RDir, EmptyFile, EmptyRFile.
// Archives of both programs carry these values, so readers never skip entries by length.
uint32_t declaredEntryLength(ChunkKind kind, size_t nameLength, size_t shared);

