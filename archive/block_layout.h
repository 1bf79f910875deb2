#pragma once
// The compressed block of one file member: its block header (engine parameters, content
// parameters, group count) and per group the group header and the coded streams. The
// writer also writes the member's entry chunk around it, first provisionally and then
// with the packed size and the CRC-32.
#include <cstdint>

class ArchiveFile;
class Codec;
class DiskFile;
class PagedStore;
struct ArchiveEntry;
struct CodecGroup;
class SourcePageCheck;

// Detection has filled the groups and codecParams for source; archive is positioned at
// its end. Leaves the archive after the block with entry.packedSize and entry.crc32 set.
// With a check watching source, the CRC-32 is the one of the bytes the coder read.
void writeFileBlock(PagedStore& source, ArchiveFile& archive, ArchiveEntry& entry,
                    SourcePageCheck* check = nullptr);
// The archive is positioned at entry.dataPos; target receives the member's bytes from 0.
// The engine fields of Settings and codecParams take the values stored in the block.
void readFileBlock(ArchiveFile& archive, PagedStore& target, const ArchiveEntry& entry);

// One group each; number (from 1) and count are shown by the progress line.
void encodeGroup(PagedStore& source, CodecGroup& group, DiskFile& file, int number, int count);
// fileLength bounds the segments a stored group may name.
void decodeGroup(PagedStore& target, CodecGroup& group, DiskFile& file, int number, int count,
                 uint32_t fileLength);

// The first bytes of a block: the engine parameters of the program (orvik: memoryMb high
// and low byte, order - 2; orvik-exp: windowLog, scanDepth), codecParams and the group
// count. Written from Settings, codecParams and codecGroupCount; read back into them.
void writeBlockHeader(DiskFile& file);
void readBlockHeader(DiskFile& file);

// The group header as it is stored: codec id, segments, stream ends, modes, and a tag for
// every stream whose mode is not 0.
void writeGroupHeader(DiskFile& file, const CodecGroup& group, const Codec& codec);
// Reads a group header into group and returns the codec its id names.
const Codec& readGroupHeader(DiskFile& file, CodecGroup& group);
