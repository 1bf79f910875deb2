/*
 * Moves a member that was coded elsewhere into the archive, without coding anything itself.
 */
#include "archive/prepared_member.h"

#include "archive/archive_format.h"

void appendPreparedMember(PreparedMember& member, ArchiveFile& archive) {
    DiskFile& file = archive.file;
    archive.writeEntry(member.entry);
    if (member.hasBlock) {
        writeChunkHeader(file, ChunkHeader{uint8_t(ChunkKind::Block), blockCheckByte, uint32_t(member.entry.packedSize)});
        member.block.seek(0);
        copyBytes(member.block, file, int64_t(member.entry.packedSize));
        member.block.close();
        // The scratch file is closed by now, so the block cannot be copied again.
        member.hasBlock = false;
    }
    archive.appendEntry(member.entry);
}
