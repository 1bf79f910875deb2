/*
 * Writes, copies and reads solid units: one chunk holding several files coded as a single input,
 * followed by an entry and a mark for each file giving its offset in that input. The coding goes
 * through the SolidBodyCoder that the program installs, which must happen before a unit is coded
 * or decoded. codeSolidUnitBody makes the body, appendSolidUnit stores it with its members, and
 * decodeSolidUnit restores the whole input. Coding and decoding both overwrite the global codec
 * groups and codecParams.
 */
#include "archive/solid_unit.h"

#include <algorithm>

#include "archive/archive_format.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"

namespace {

void putLittleEndian(uint8_t* out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t littleEndian(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Unit inputs are coded as one group, whose segments are 32-bit.
constexpr uint64_t largestUnitInput = 0x7FFFFFFF;

// Not owned: the installed coder must outlive every use of it.
const SolidBodyCoder* programBodyCoder = nullptr;

}  // namespace

void setSolidBodyCoder(const SolidBodyCoder* coder) { programBodyCoder = coder; }

const SolidBodyCoder& solidBodyCoder() {
    if (programBodyCoder == nullptr) raiseError("this program writes no solid units");
    return *programBodyCoder;
}

// Describes the input as one group with one segment from 0 to inputSize. The length is stored as
// int32_t, so inputSize must not exceed largestUnitInput.
bool codeSolidUnitBody(PagedStore& input, uint32_t inputSize, const Codec& codec, uint32_t params,
                       const BlockEngine& engine, DiskFile& out) {
    codecParams = params;
    codecGroupCount = 1;
    CodecGroup& group = codecGroups[0];
    group.segmentCount = 1;
    group.segmentOffset[0] = 0;
    group.segmentAddress[0] = 0;
    group.segmentLength[0] = int32_t(inputSize);
    // The block writer takes the codec through a table indexed by the group's content type;
    // the group header stores the codec's own id.
    CodecTable table = {};
    table[0] = const_cast<Codec*>(&codec);
    group.codecId = 0;
    return solidBodyCoder().encodeBody(input, inputSize, table, engine, out);
}

// Splits unitLength in proportion to the sizes, rounding down, and gives the last member the rest
// so that the sum is exact: three sizes of 1 and a length of 100 give 33, 33 and 34. If all sizes
// are 0, the last member gets everything.
std::vector<uint64_t> solidPackedShares(const std::vector<uint64_t>& sizes, uint64_t unitLength) {
    uint64_t total = 0;
    for (uint64_t size : sizes) total += size;
    std::vector<uint64_t> shares(sizes.size(), 0);
    uint64_t given = 0;
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        // 128-bit product: a unit of a few GB times a size of a few GB overflows 64 bits.
        shares[i] = total == 0 ? 0 : uint64_t((unsigned __int128)unitLength * sizes[i] / total);
        given += shares[i];
    }
    if (!sizes.empty()) shares.back() = unitLength - given;
    return shares;
}

// Rewrites the archive header in place, once per archive. The position is restored because callers
// go on appending from where they were.
void markSolidArchive(ArchiveFile& archive) {
    if (archive.holdsSolidUnits) return;
    const ArchiveSignature* signature = programSolidSignature();
    if (signature == nullptr) raiseError("this program writes no solid units");
    uint8_t payload[archiveHeaderLength];
    encodeArchiveHeaderPayload(*signature, payload);
    int64_t position = archive.file.tell();
    archive.file.seek(0);
    writeChunkHeader(archive.file, ChunkHeader{uint8_t(ChunkKind::ArchiveHeader),
                                               headerCheckByte(payload, sizeof payload), archiveHeaderLength});
    archive.file.write(payload, sizeof payload);
    archive.file.seek(position);
    archive.holdsSolidUnits = true;
}

// Members must be in the order of their bytes in the input, since offsets are a running sum of
// sizes. None may be empty, because readSolidChunk refuses a mark on an entry without bytes.
void appendSolidUnit(ArchiveFile& archive, DiskFile& body, uint64_t bodyLength, std::vector<ArchiveEntry>& members) {
    uint64_t inputSize = 0;
    std::vector<uint64_t> sizes;
    for (const ArchiveEntry& member : members) {
        inputSize += member.size;
        sizes.push_back(member.size);
    }
    const uint64_t unitLength = solidUnitHeaderSize + bodyLength;
    // Checked before the archive is touched, so a unit that is too large leaves it unchanged.
    if (inputSize > largestUnitInput || unitLength > 0xFFFFFFFF) raiseError("solid unit too large");
    markSolidArchive(archive);
    DiskFile& file = archive.file;
    const int64_t unitPos = file.tell();
    writeChunkHeader(file, ChunkHeader{uint8_t(ChunkKind::SolidUnit), blockCheckByte, uint32_t(unitLength)});
    uint8_t header[solidUnitHeaderSize];
    putLittleEndian(header, inputSize, 8);
    putLittleEndian(header + 8, members.size(), 4);
    file.write(header, sizeof header);
    body.seek(0);
    copyBytes(body, file, int64_t(bodyLength));

    std::vector<uint64_t> shares = solidPackedShares(sizes, unitLength);
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        ArchiveEntry& member = members[i];
        member.packedSize = shares[i];
        member.unitPos = unitPos;
        member.unitOffset = offset;
        archive.writeEntry(member);
        // Taken between the two writes, so dataPos points just past the entry, at its mark chunk.
        member.dataPos = uint64_t(file.tell());
        writeChunkHeader(file, ChunkHeader{uint8_t(ChunkKind::SolidMember), blockCheckByte, solidMemberPayloadSize});
        uint8_t mark[solidMemberPayloadSize];
        putLittleEndian(mark, offset, 8);
        file.write(mark, sizeof mark);
        archive.appendEntry(member);
        offset += member.size;
    }
}

// All members must belong to the same unit, as only the first one's unitPos is used. The unit is
// copied whole without recoding, even if some of its members are dropped; its stored count may
// then exceed the marks, which readSolidChunk accepts.
void copySolidUnit(ArchiveFile& oldArchive, ArchiveFile& newArchive, const std::vector<const ArchiveEntry*>& members) {
    if (members.empty()) return;
    markSolidArchive(newArchive);
    DiskFile& source = oldArchive.file;
    source.seek(members.front()->unitPos);
    ChunkHeader header = readChunkHeader(source);
    const int64_t unitPos = newArchive.file.tell();
    writeChunkHeader(newArchive.file, header);
    copyBytes(source, newArchive.file, header.length);
    for (const ArchiveEntry* member : members) {
        newArchive.copyKeptEntry(oldArchive, *member);
        // The entry just added is the last one, and its unit now lies at a different place than in
        // the old archive.
        newArchive.entry(newArchive.entryCount() - 1).unitPos = unitPos;
    }
}

SolidUnitInfo decodeSolidUnit(DiskFile& archive, int64_t unitPos, PagedStore& target) {
    archive.seek(unitPos);
    ChunkHeader header = readChunkHeader(archive);
    if (header.kind != uint8_t(ChunkKind::SolidUnit) || header.length < solidUnitHeaderSize)
        raiseError("damaged archive: solid unit not found");
    uint8_t unitHeader[solidUnitHeaderSize];
    archive.read(unitHeader, sizeof unitHeader);
    SolidUnitInfo info;
    info.inputSize = littleEndian(unitHeader, 8);
    info.memberCount = uint32_t(littleEndian(unitHeader + 8, 4));
    // Must precede the narrowing to 32 bits in the decodeGroups call.
    if (info.inputSize > largestUnitInput) raiseError("damaged archive: solid unit too large");
    info.engine = readBlockHeader(archive);
    // Copied from the global that readBlockHeader has just set, before another block can change
    // it.
    info.codecParams = codecParams;
    solidBodyCoder().decodeGroups(archive, target, uint32_t(info.inputSize), info.engine);
    const int groups = codecGroupCount;
    uint64_t covered = 0;
    // The cast makes a negative length count as at least 0x80000000, more than any accepted
    // inputSize, so it cannot cancel out other segments.
    for (int i = 0; i < groups; ++i)
        for (int s = 0; s < codecGroups[i].segmentCount; ++s) covered += uint32_t(codecGroups[i].segmentLength[s]);
    // Writers cover the input with their segments exactly; less would leave members unwritten.
    if (covered != info.inputSize) raiseError("damaged archive: the solid unit's groups do not cover its input");
    if (groups > 0) info.codecId = codecGroups[0].codecId;
    // The streams end themselves; a unit that decodes past its chunk is damaged.
    if (archive.tell() != unitPos + int64_t(chunkHeaderSize) + int64_t(header.length))
        raiseError("damaged archive: solid unit does not end with its chunk");
    return info;
}
