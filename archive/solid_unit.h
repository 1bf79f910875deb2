#pragma once
// Solid units: the files of one kind coded one after another as a single input, through
// one model per stream. A unit is a SolidUnit chunk (the input size, the member count and
// a block body that decodes to the concatenated members) followed by its members' file
// entries, each with a SolidMember chunk that tells where its bytes start in that input.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "codecs/codec_table.h"

class Codec;
class DiskFile;
class PagedStore;
struct TransformTrialSettings;

// How the running program codes a unit's block body: the codec groups are set up to cover
// the input; the block header is the program's own (readBlockHeader reads it back).
class SolidBodyCoder {
public:
    virtual ~SolidBodyCoder() = default;
    // Writes the block header and the groups of the first inputSize bytes of input at out's
    // position, each group's codec taken from table; returns whether a model was restarted.
    virtual bool encodeBody(PagedStore& input, uint32_t inputSize, const CodecTable& table,
                            const BlockEngine& engine, DiskFile& out) const = 0;
    // archive is after the block header: decodes its codecGroupCount groups into target.
    virtual void decodeGroups(DiskFile& archive, PagedStore& target, uint32_t inputSize,
                              const BlockEngine& engine) const = 0;
    // The transform trial of a file that may join a unit, after detection, as its own block
    // would get it; returns its verbose lines.
    virtual std::string tryTransforms(PagedStore& source, const TransformTrialSettings& trial,
                                      const CodecTable& table) const = 0;
    // The largest unit input it takes (by the memory it holds it in), at engine's settings.
    virtual uint64_t largestInput(const BlockEngine& engine) const = 0;
};

// The program's coder of unit bodies, set by its entry before any command runs.
void setSolidBodyCoder(const SolidBodyCoder* coder);
const SolidBodyCoder& solidBodyCoder();

// Payload of a SolidUnit chunk before its block body: input size (8), member count (4).
inline constexpr uint32_t solidUnitHeaderSize = 12;
// Payload of a SolidMember chunk: the member's offset in the unit's input (8).
inline constexpr uint32_t solidMemberPayloadSize = 8;

// What a unit's block header and group say: enough to code its members again.
struct SolidUnitInfo {
    uint64_t inputSize = 0;
    uint32_t memberCount = 0;
    BlockEngine engine;
    uint32_t codecParams = 0;
    uint8_t codecId = 0;
};

// Codes the first inputSize bytes of input as one group of codec into out, at its
// position: a block body (block header, group header, streams). Returns whether a model
// filled its memory and was restarted.
bool codeSolidUnitBody(PagedStore& input, uint32_t inputSize, const Codec& codec, uint32_t params,
                       const BlockEngine& engine, DiskFile& out);

// Appends the unit to archive: the SolidUnit chunk with the body (bodyLength bytes from the
// start of body), then each member's entry and SolidMember chunk. members hold names,
// attributes, times, sizes and CRC-32s in unit order; their packed sizes are set to their
// shares of the unit (in proportion to their sizes, the rest on the last), which add up to
// the unit's payload length. Marks the archive as one that holds solid units.
void appendSolidUnit(ArchiveFile& archive, DiskFile& body, uint64_t bodyLength, std::vector<ArchiveEntry>& members);

// Copies one unit of oldArchive unchanged: its chunk, then its members (in unit order)
// with their SolidMember chunks; the copied entries point at the new unit.
void copySolidUnit(ArchiveFile& oldArchive, ArchiveFile& newArchive, const std::vector<const ArchiveEntry*>& members);

// Decodes the unit whose chunk starts at unitPos into target from position 0.
SolidUnitInfo decodeSolidUnit(DiskFile& archive, int64_t unitPos, PagedStore& target);

// Writes the solid signature into the header of an archive being written.
void markSolidArchive(ArchiveFile& archive);

// The packed-size shares of members of these sizes in a unit of unitLength payload bytes.
std::vector<uint64_t> solidPackedShares(const std::vector<uint64_t>& sizes, uint64_t unitLength);
