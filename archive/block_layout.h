#pragma once
// The compressed block of one file member: its block header (engine parameters, content
// parameters, group count) and per group the group header and the coded streams. The
// writer also writes the member's entry chunk around it, first provisionally and then
// with the packed size and the CRC-32.
#include <cstdint>
#include <vector>

#include "archive/thread_coding.h"
#include "codecs/codec_table.h"

class ArchiveFile;
class Codec;
class DiskFile;
class PagedStore;
struct ArchiveEntry;
struct CodecGroup;
class SourcePageCheck;

namespace ppmii {
class ContextModel;
}

// The engine values a block is coded with; its header stores those of the program.
struct BlockEngine {
    uint16_t memoryMb = 256;  // orvik: PPMII model memory in MB
    uint16_t order = 32;      // orvik: PPMII model order
    uint8_t windowLog = 22;   // orvik-exp: window size as a power of two
    uint8_t scanDepth = 32;   // orvik-exp: scan depth
};

// Detection has filled the groups and codecParams for source; archive is positioned at
// its end. Leaves the archive after the block with entry.packedSize and entry.crc32 set.
// Returns whether a model filled its memory and was restarted on the way. With a check
// watching source, the CRC-32 is the one of the bytes the coder read.
bool writeFileBlock(PagedStore& source, ArchiveFile& archive, ArchiveEntry& entry, const BlockEngine& engine,
                    const CodecTable& table, SourcePageCheck* check = nullptr);
// The block alone (no entry chunk, no chunk header) written at out's position, with
// entry.packedSize and entry.crc32 set: a worker codes a file into a scratch file this way.
bool writeBlockBody(PagedStore& source, DiskFile& out, ArchiveEntry& entry, const BlockEngine& engine,
                    const CodecTable& table, SourcePageCheck* check = nullptr);

// The archive is positioned at entry.dataPos; target receives the member's bytes from 0.
// codecParams takes the value stored in the block; the engine values are those it stores.
void readFileBlock(ArchiveFile& archive, PagedStore& target, const ArchiveEntry& entry);

// The PPMII engine of the calling thread, made at its first use and kept: its pool and
// tables stay mapped for every later stream of the thread.
ppmii::ContextModel& threadModel();

// One group each; number (from 1) and count are shown by the progress line. The modelled
// streams are coded with the engine values through model.
void encodeGroup(PagedStore& source, CodecGroup& group, DiskFile& file, int number, int count,
                 const CodecTable& table, const BlockEngine& engine, ppmii::ContextModel& model);
// The same with the codec given; number 0 draws no progress line.
void encodeGroupWith(PagedStore& source, CodecGroup& group, const Codec& codec, DiskFile& file, int number,
                     int count, const BlockEngine& engine, ppmii::ContextModel& model);
// fileLength bounds the segments a stored group may name.
void decodeGroup(PagedStore& target, CodecGroup& group, DiskFile& file, int number, int count,
                 uint32_t fileLength, const BlockEngine& engine, ppmii::ContextModel& model);

// The first bytes of a block: the engine values of the program (orvik: memoryMb high and
// low byte, order - 2; orvik-exp: windowLog, scanDepth), codecParams and the group count.
// Written from engine, codecParams and codecGroupCount; read back into a BlockEngine (the
// other program's fields keep their defaults), codecParams and codecGroupCount.
void writeBlockHeader(DiskFile& file, const BlockEngine& engine);
BlockEngine readBlockHeader(DiskFile& file);

// The group header as it is stored: codec id, segments, stream ends, modes, and a tag for
// every stream whose mode is not 0.
void writeGroupHeader(DiskFile& file, const CodecGroup& group, const Codec& codec);
std::vector<uint8_t> groupHeaderBytes(const CodecGroup& group, const Codec& codec);
// Reads a group header into group and returns the codec its id names.
const Codec& readGroupHeader(DiskFile& file, CodecGroup& group);
