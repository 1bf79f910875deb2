#pragma once
// ArchiveFile: the open archive of one operation. In read mode it checks the header and
// holds every member's entry in memory, leaving the blocks on disk to be found through
// dataPos; in write mode it is the new archive of an update, written under a temporary
// name in the current directory and moved into place by the caller.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "base/disk_file.h"
#include "base/hat.h"

class ReadAhead;

struct ArchiveEntry {
    uint32_t attributes = 0;  // Windows bits (0x10 directory), Unix mode in the high half
    uint64_t creationTime = 0;  // FILETIME values
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;        // member length; 0 for directories and empty files
    uint64_t packedSize = 0;  // payload length of the member's Block
    uint64_t dataPos = 0;     // archive offset just after the entry chunk
    uint32_t crc32 = 0;       // the stored CRC32 field, never verified
    char name[entryNameSize] = {};  // zero-terminated, `\` separators, at most 258 characters
    // The reader proved this entry or its block damaged (the finding says how); nothing
    // of it is extracted.
    bool damaged = false;
    // A member of a solid unit: the archive offset of the unit's chunk, and where the
    // member's bytes start in what the unit decodes to; -1 for a member with its own block.
    int64_t unitPos = -1;
    uint64_t unitOffset = 0;

    bool isDirectory() const { return (attributes & directoryAttribute) != 0; }
    bool isSolid() const { return unitPos >= 0; }
};

// The kind a writer stores for the entry, in its full-name form.
ChunkKind fullEntryKind(const ArchiveEntry& entry);

// What opening does with damage it can prove: refuse the archive (the first finding is
// raised; updates never build on a damaged archive), or keep every finding for the caller
// to report and go on with what is sound (listing, extraction).
enum class DamagePolicy { Refuse, Report };

class ArchiveFile {
public:
    ArchiveFile();
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // The archive's file name; for a new archive, its temporary name ("./kq....tmp").
    std::string name;
    DiskFile file;

    // Entries in file order, owned by the archive; the add operation sorts them in place.
    OwningList<ArchiveEntry>& entries() { return *entries_; }
    const OwningList<ArchiveEntry>& entries() const { return *entries_; }
    int entryCount() const { return entries_->count; }
    ArchiveEntry& entry(int index) const { return *entries_->at(index); }

    // Read mode (archive_reader.cpp). Opens the archive and reads its directory. Without
    // the file: "Cannot open source archive", unless createIfMissing makes an empty one.
    // A malformed header or directory raises "Archive header not found", "Unsupported
    // codec", "Chunk crc check failed", "Early RDir entry", "Early RFile entry", "Early
    // EmptyRFile entry", "File name too long" or "Cannot read data from file".
    // Damage the reader can prove (a chunk past the end of the file, an entry whose kind,
    // attributes or name cannot be, a block that belongs to no entry or disagrees with its
    // entry's packed size, bytes after the last complete chunk) becomes a finding.
    void openArchive(const std::string& archiveName, bool createIfMissing,
                     DamagePolicy policy = DamagePolicy::Refuse);
    // Whether the archive holds solid units (its header carries the solid magic); a writer
    // sets it, and rewrites the header, when it writes the first unit.
    bool holdsSolidUnits = false;
    // Cleared, the reader knows only the plain layout and refuses a solid archive at open
    // with "Unsupported codec", as a reader of that layout does.
    bool readsSolidUnits = true;

    // The findings of the last open, in file order, each a message that names the place.
    const std::vector<std::string>& findings() const { return findings_; }
    // Searches forward from the file position for a chunk of this kind, passing over other
    // non-entry chunks; true with the file just after its header, false at the end of the
    // file or at an entry chunk.
    bool findChunk(ChunkKind kind);

    // Write mode (archive_writer.cpp). Creates the temporary archive in the current
    // directory, entered in the TempFileRegistry, and writes the header; "Cannot create
    // temporary file" when no name can be made.
    void createArchive();
    // Writes the entry chunk at the file position, relative to the last appended entry
    // when the names begin alike; does not append the entry. "File name too long" for a
    // name no reader would accept.
    void writeEntry(const ArchiveEntry& entry);
    // Adds a copy of the entry to entries, once its chunk and block are written.
    void appendEntry(const ArchiveEntry& entry);
    // Copies one member of oldArchive to the end of this archive: its entry rewritten
    // against this archive's previous entry, then every non-entry chunk that follows it
    // there (its Block and any foreign chunk) byte for byte.
    void copyKeptEntry(ArchiveFile& oldArchive, const ArchiveEntry& entry);

    // Frees the entries, last first, and closes the file. The archive may be opened or
    // created again afterwards.
    void closeArchive();

private:
    // Largest entry chunk: header, fixed fields, sharedPrefix, 258 name bytes and the zero.
    static constexpr size_t maxEntryChunkSize =
        chunkHeaderSize + entryCommonSize + entrySizesSize + 1 + maxEntryNameLength + 1;

    void readDirectory();
    // A SolidUnit or SolidMember chunk met by readDirectory, its header read; consumes the
    // payload. owner is the entry the chunk follows directly (nullptr when none).
    void readSolidChunk(const ChunkHeader& header, ReadAhead& in, ArchiveEntry* owner, bool ownerHasSizes,
                        int64_t chunkStart);
    // The unit whose members readDirectory is reading.
    struct ReadingUnit {
        int64_t position = -1;
        uint64_t inputSize = 0;
        uint32_t memberCount = 0;
        uint32_t membersSeen = 0;
    } readingUnit_;
    void noteDamage(std::string finding) { findings_.push_back(std::move(finding)); }
    // Puts the entry chunk writeEntry would write now into chunk (room for
    // maxEntryChunkSize bytes); returns its size.
    size_t encodeEntryChunk(const ArchiveEntry& entry, uint8_t* chunk) const;

    std::unique_ptr<OwningList<ArchiveEntry>> entries_;
    std::vector<std::string> findings_;
    // Length of a file opened for reading; it does not change while the archive is open.
    int64_t readSize_ = -1;
};
