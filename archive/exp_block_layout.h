#pragma once
// The compressed block of orvik-exp. The file is in memory; all groups (group header and
// coded streams) are assembled in a scratch file first, then the entry chunk is written
// once with the final packed size, followed by the block's chunk header, the 7-byte block
// header (windowLog, scanDepth, codecParams, group count) and the scratch file's content.
#include <cstdint>
#include <span>

#include "archive/block_layout.h"
#include "codecs/codec_table.h"

class ArchiveFile;
class DiskFile;
class ExpStreamCoder;
struct ArchiveEntry;

// Detection has filled the groups and codecParams for file; archive is positioned at its
// end. The block stores the window and depth of engine; table chooses each group's codec.
// Leaves the archive after the block with entry.packedSize and entry.crc32 set.
void writeExpFileBlock(std::span<const uint8_t> file, ArchiveFile& archive, ArchiveEntry& entry,
                       const BlockEngine& engine, const CodecTable& table, ExpStreamCoder& coder);

// The block alone (block header and groups, no chunk header) at out's position, for a
// member coded away from the archive; sets entry.packedSize (the block's length) and
// entry.crc32.
void writeExpBlockBody(std::span<const uint8_t> file, DiskFile& out, ArchiveEntry& entry, const BlockEngine& engine,
                       const CodecTable& table, ExpStreamCoder& coder);

// The archive is positioned at entry.dataPos; target (entry.size bytes) receives the
// member. The streams are decoded with the window and depth stored in the block, whatever
// the command line says; codecParams takes the stored value.
void readExpFileBlock(ArchiveFile& archive, std::span<uint8_t> target, const ArchiveEntry& entry,
                      ExpStreamCoder& coder);

// The file's groups after its block header (file positioned there), decoded into target.
void readExpBlockGroups(DiskFile& file, std::span<uint8_t> target, const BlockEngine& engine, ExpStreamCoder& coder);
