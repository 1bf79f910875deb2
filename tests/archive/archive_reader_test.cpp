/*
 * Checks the reading side of ArchiveFile against archives put together byte by byte, so that a
 * mistake shared by reader and writer cannot hide. Most tests build a byte vector, let
 * OpenedArchive write it to a scratch file and open it, then compare the error message and the
 * entries. Opening walks the chunks once and fills the entry list; members' data is reached
 * afterwards by seeking to an entry's dataPos and calling findChunk. Limits, damage and chunks of
 * foreign kinds are covered as well as sound archives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/archive_file.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Writes the bytes to a scratch archive and opens it for reading.
struct OpenedArchive {
    // Declared before the archive, so it is destroyed after it and the file is closed before its
    // directory goes.
    ScratchDir dir;
    ArchiveFile archive;
    // What opening raised, or "" on success. The constructor does not pass an OrvikError on, so a
    // test has to look here before it relies on the entries.
    std::string message;

    explicit OpenedArchive(const Bytes& bytes) {
        writeWholeFile(dir / "a.kq", bytes);
        message = messageOf([&] { archive.openArchive((dir / "a.kq").string(), false); });
    }
};

struct HeaderCase {
    const char* what;
    ProgramKind program;
    Bytes bytes;
    const char* message;
};

// Takes its bytes by value, so the caller's header stays intact for the other rows; the position
// must lie inside the vector.
Bytes withByte(Bytes bytes, size_t at, unsigned char value) {
    bytes[at] = value;
    return bytes;
}

// An empty file counts as an archive without entries. The version number is not judged, only
// covered by the check byte: archiveHeader sums again for version 24, and the archive opens.
TEST(ArchiveReaderTest, HeaderChecks) {
    Bytes kq = orvikHeader();
    Bytes exp = orvikExpHeader();
    Bytes longHeader;
    // The check byte 0 is wrong here, as the letters and 23 add up to 335, which is 79 in a byte.
    // The expected message is still the codec one, so the length is judged before the sum.
    putChunk(longHeader, 0, Bytes{'K', 'Q', 'K', 'Q', 23, 0, 0}, 0);
    Bytes entryFirst;
    putEntry(entryFirst, Entry{.kind = 1, .attributes = 0x10, .tail = "d"});
    const HeaderCase cases[] = {
        {"empty file", ProgramKind::Orvik, {}, ""},
        {"orvik header", ProgramKind::Orvik, kq, ""},
        {"orvik-exp header", ProgramKind::OrvikExp, exp, ""},
        {"orvik-exp archive in orvik", ProgramKind::Orvik, exp, "Unsupported codec"},
        {"orvik archive in orvik-exp", ProgramKind::OrvikExp, kq, "Unsupported codec"},
        {"header length 7", ProgramKind::Orvik, longHeader, "Unsupported codec"},
        {"entry as first chunk", ProgramKind::Orvik, entryFirst, "Archive header not found"},
        {"changed check byte", ProgramKind::Orvik, withByte(kq, 1, kq[1] + 1), "Chunk crc check failed"},
        {"changed version", ProgramKind::Orvik, archiveHeader("KQKQ", 24), ""},
        {"changed version, orvik-exp", ProgramKind::OrvikExp, archiveHeader("O!KQ", 0x1234), ""},
        {"header cut short", ProgramKind::Orvik, Bytes(kq.begin(), kq.begin() + 9), "Cannot read data from file"},
    };
    for (const HeaderCase& c : cases) {
        ProgramScope scope(c.program);
        OpenedArchive opened(c.bytes);
        EXPECT_EQ(opened.message, c.message) << c.what;
        // Holds for every row, opened or refused, since none of them has an entry after a valid
        // header.
        EXPECT_EQ(opened.archive.entryCount(), 0) << c.what;
    }
}

TEST(ArchiveReaderTest, MissingArchiveIsCreatedOnlyWhenAsked) {
    ScratchDir dir;
    std::string name = (dir / "new.kq").string();
    ArchiveFile archive;
    // The same object is used for the openings that follow, so a failed one must leave it fit for
    // another try.
    EXPECT_EQ(messageOf([&] { archive.openArchive(name, false); }), "Cannot open source archive");
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(messageOf([&] { archive.openArchive(name, true); }), "");
    // Creating writes no header: the new file has 0 bytes, which the reader accepts as an empty
    // archive.
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    EXPECT_EQ(archive.entryCount(), 0);
    // A directory in the way cannot be made into an archive.
    EXPECT_EQ(messageOf([&] { archive.openArchive(dir.path().string(), true); }),
              "Cannot open source archive: " + dir.path().string() + ": not a regular file");
}

// Every entry kind, full and relative, with the declared length 2 short where the layout
// says so; the reader must parse field by field.
TEST(ArchiveReaderTest, EveryEntryKindFullAndRelative) {
    Bytes bytes = orvikHeader();
    // Three different times, so that fields read in the wrong order show up.
    putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .creation = 11, .access = 12, .write = 13, .tail = "docs"});
    // The stored number is the shared length minus one: 3 takes the four bytes of "docs", and the
    // tail makes it "docs\old".
    putEntry(bytes, Entry{.kind = 2, .attributes = 0x10, .sharedPrefix = 3, .tail = "\\old"});
    putEntry(bytes, Entry{.kind = 4, .size = 1000, .packed = 7, .sharedPrefix = 7, .tail = "\\a.txt"});
    putBlock(bytes, bytesOf("1234567"));
    // Names are shared with the entry just before, here the file a.txt and not its directory: 8
    // means nine bytes, "docs\old\", and then "b.txt".
    putEntry(bytes, Entry{.kind = 6, .sharedPrefix = 8, .tail = "b.txt"});
    putBlock(bytes, bytesOf("xy"));
    putEntry(bytes, Entry{.kind = 3, .attributes = 0x21, .size = 5, .packed = 3, .crc = 0x12345678, .tail = "readme"});
    putBlock(bytes, bytesOf("abc"));
    // Eight different bytes reveal a swapped byte order or a time cut to 32 bits.
    putEntry(bytes, Entry{.kind = 5, .write = 0x0102030405060708, .tail = "empty"});
    putBlock(bytes, bytesOf("e"));

    OpenedArchive opened(bytes);
    // ASSERT rather than EXPECT, because the loop below indexes six entries that a failed opening
    // would not provide.
    ASSERT_EQ(opened.message, "");
    ArchiveFile& archive = opened.archive;
    ASSERT_EQ(archive.entryCount(), 6);
    struct Expected {
        const char* name;
        uint32_t attributes;
        uint64_t size, packed;
        uint32_t crc;
    };
    // Directories and empty files store no sizes and no CRC, so these read as 0, although Entry
    // has a CRC default that putEntry leaves out for them.
    const Expected expected[] = {
        {"docs", 0x10, 0, 0, 0},
        {"docs\\old", 0x10, 0, 0, 0},
        {"docs\\old\\a.txt", 0x20, 1000, 7, 0xAA55AA55},
        {"docs\\old\\b.txt", 0x20, 0, 0, 0},
        {"readme", 0x21, 5, 3, 0x12345678},
        {"empty", 0x20, 0, 0, 0},
    };
    for (int i = 0; i < 6; ++i) {
        const ArchiveEntry& e = archive.entry(i);
        EXPECT_STREQ(e.name, expected[i].name);
        EXPECT_EQ(e.attributes, expected[i].attributes) << e.name;
        EXPECT_EQ(e.size, expected[i].size) << e.name;
        EXPECT_EQ(e.packedSize, expected[i].packed) << e.name;
        EXPECT_EQ(e.crc32, expected[i].crc) << e.name;
    }
    EXPECT_EQ(archive.entry(0).creationTime, 11u);
    EXPECT_EQ(archive.entry(0).lastAccessTime, 12u);
    EXPECT_EQ(archive.entry(0).lastWriteTime, 13u);
    EXPECT_EQ(archive.entry(5).lastWriteTime, 0x0102030405060708u);

    // dataPos is just after each entry chunk: where the member's Block begins.
    uint64_t afterDocs = 12 + 6 + 28 + 5;
    // 12 bytes of archive header, 6 of chunk header, 28 for the attributes and three times, 5 for
    // "docs" with its zero: 51. The declared length would lead to 49, so it cannot be used to step
    // over an entry.
    EXPECT_EQ(archive.entry(0).dataPos, afterDocs);
    // From 51 on: 6, 28, one byte for the shared count and 5 for "\old" with its zero, which makes
    // 91.
    EXPECT_EQ(archive.entry(1).dataPos, afterDocs + 6 + 28 + 1 + 5);
    archive.file.seek(static_cast<int64_t>(archive.entry(2).dataPos));
    // On success the file stands at the payload, past the chunk header, so the read below gets the
    // block's own bytes.
    ASSERT_TRUE(archive.findChunk(ChunkKind::Block));
    // One byte more than is read, and zeroed, so the text is terminated for the comparison.
    char block[8] = {};
    archive.file.read(block, 7);
    EXPECT_STREQ(block, "1234567");
}

// A relative entry needs an earlier name to borrow from; without one each relative kind is refused
// with its own message.
TEST(ArchiveReaderTest, EarlyRelativeEntries) {
    const std::pair<uint8_t, const char*> cases[] = {
        {2, "Early RDir entry"}, {4, "Early RFile entry"}, {6, "Early EmptyRFile entry"}};
    for (auto [kind, message] : cases) {
        Bytes bytes = orvikHeader();
        putChunk(bytes, 9, bytesOf("foreign"));  // not an entry: the relative one is still first
        putEntry(bytes, Entry{.kind = kind, .sharedPrefix = 0, .tail = "x"});
        OpenedArchive opened(bytes);
        EXPECT_EQ(opened.message, message) << int(kind);
    }
}

// The longest accepted name has 258 bytes, and the limit applies to the complete name: a stored
// tail of 4 bytes is too long when 255 are shared.
TEST(ArchiveReaderTest, NameLengthLimit) {
    struct Case {
        std::string prefix;  // a full entry before the tested one, when not empty
        Entry entry;
        const char* message;
    };
    std::string n258(258, 'n');
    std::string n259(259, 'n');
    std::string p256(256, 'p');
    const Case cases[] = {
        {"", Entry{.kind = 3, .size = 1, .tail = n258}, ""},
        {"", Entry{.kind = 1, .attributes = 0x10, .tail = n258}, ""},
        {"", Entry{.kind = 3, .size = 1, .tail = n259}, "File name too long"},
        {"", Entry{.kind = 5, .tail = n259}, "File name too long"},
        // 255 shared bytes and a 3-byte tail make 258; a 4-byte tail would make 259.
        {p256, Entry{.kind = 4, .size = 1, .sharedPrefix = 254, .tail = "abc"}, ""},
        {p256, Entry{.kind = 4, .size = 1, .sharedPrefix = 254, .tail = "abcd"}, "File name too long"},
    };
    for (const Case& c : cases) {
        Bytes bytes = orvikHeader();
        // Supplies the name that the relative rows borrow 255 bytes from; it is itself within the
        // limit.
        if (!c.prefix.empty()) putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .tail = c.prefix});
        putEntry(bytes, c.entry);
        OpenedArchive opened(bytes);
        EXPECT_EQ(opened.message, c.message) << c.entry.tail.size();
        if (opened.message.empty()) {
            const ArchiveEntry& last = opened.archive.entry(opened.archive.entryCount() - 1);
            // Each accepted row was built to land exactly on the limit, so one number serves them
            // all.
            EXPECT_EQ(std::strlen(last.name), 258u);
        }
    }
    // A name that runs into the end of the file is a cut archive, not a long name.
    Bytes cut = orvikHeader();
    putEntry(cut, Entry{.kind = 5, .tail = "unfinished"});
    // Removes the name's closing zero. What is left of the entry is 6 bytes of chunk header, 28 of
    // fixed fields and 10 letters, the 44 bytes in the message.
    cut.pop_back();
    EXPECT_EQ(OpenedArchive(cut).message, "damaged archive: 44 bytes after the last complete chunk");
}

// Chunks of kinds other than 1..6, and a second archive header, are passed over by their
// length wherever they stand.
TEST(ArchiveReaderTest, UnknownChunksAreSkippedByLength) {
    Bytes bytes = orvikHeader();
    putChunk(bytes, 7, bytesOf("seven"));
    putEntry(bytes, Entry{.kind = 3, .size = 9, .packed = 2, .tail = "a"});
    putBlock(bytes, bytesOf("zz"));
    // 3 is the kind of a File entry, so a reader that lost its place in here would start reading
    // entries out of the payload. A length of 300 also needs more than one byte.
    putChunk(bytes, 9, Bytes(300, 3));  // payload bytes that look like entry kinds
    putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .tail = "b"});
    // The payload adds up to 0x4F, not 0x55: a header chunk in this place is not verified, just
    // passed over.
    putChunk(bytes, 0, bytesOf("KQKQ\x17"), 0x55);
    putChunk(bytes, 255, {});
    // Borrows the "b" of the last entry across the three skipped chunks, which must not disturb
    // the remembered name.
    putEntry(bytes, Entry{.kind = 6, .sharedPrefix = 0, .tail = "\\c"});
    putChunk(bytes, 200, bytesOf("last"));
    OpenedArchive opened(bytes);
    ASSERT_EQ(opened.message, "");
    ASSERT_EQ(opened.archive.entryCount(), 3);
    EXPECT_STREQ(opened.archive.entry(0).name, "a");
    EXPECT_STREQ(opened.archive.entry(1).name, "b");
    EXPECT_STREQ(opened.archive.entry(2).name, "b\\c");
}

TEST(ArchiveReaderTest, FindChunkStopsAtEntriesAndAtTheEnd) {
    Bytes bytes = orvikHeader();
    putEntry(bytes, Entry{.kind = 3, .size = 9, .packed = 2, .tail = "a"});
    // Stands between the entry and its block, so the search has to pass a foreign chunk to
    // succeed.
    putChunk(bytes, 9, bytesOf("skip me"));
    putBlock(bytes, bytesOf("zz"));
    // Declares 2 packed bytes but has no block; opening accepts that, and the lack shows only in
    // the search.
    putEntry(bytes, Entry{.kind = 3, .size = 9, .packed = 2, .tail = "b"});  // no block follows
    putEntry(bytes, Entry{.kind = 5, .tail = "c"});
    OpenedArchive opened(bytes);
    ASSERT_EQ(opened.message, "");
    ArchiveFile& archive = opened.archive;
    ASSERT_EQ(archive.entryCount(), 3);

    archive.file.seek(static_cast<int64_t>(archive.entry(0).dataPos));
    ASSERT_TRUE(archive.findChunk(ChunkKind::Block));
    char block[3] = {};
    archive.file.read(block, 2);
    EXPECT_STREQ(block, "zz");
    archive.file.seek(static_cast<int64_t>(archive.entry(1).dataPos));
    // Ends at the entry c, so that a block of a later member is not taken for this one's.
    EXPECT_FALSE(archive.findChunk(ChunkKind::Block));
    archive.file.seek(static_cast<int64_t>(archive.entry(2).dataPos));
    // Nothing follows the last entry: the end of the file gives false, not an error.
    EXPECT_FALSE(archive.findChunk(ChunkKind::Block));
}

// Directories far larger than one read: entries, names and blocks fall across every
// boundary of the reader's buffer.
TEST(ArchiveReaderTest, LongDirectoriesReadWhole) {
    Bytes bytes = orvikHeader();
    std::vector<std::string> names;
    // The fixed seed gives the same archive in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        // 3 bytes of directory and 1 to 240 letters make 4 to 243, within the limit of 258.
        std::string name = "d" + std::to_string(i % 7) + "\\" + std::string(1 + random() % 240, 'a' + i % 26);
        // About a third of the blocks may reach 8999 bytes and the rest stay below 40, which mixes
        // long skips with entries lying close together.
        size_t packed = random() % 3 == 0 ? random() % 9000 : random() % 40;
        putEntry(bytes, Entry{.kind = 3, .size = 1, .packed = packed, .tail = name});
        // Filled with the File kind again, so a skip that misses by some bytes lands on what looks
        // like an entry.
        putBlock(bytes, Bytes(packed, 0x03));
        names.push_back(name);
    }
    OpenedArchive opened(bytes);
    ASSERT_EQ(opened.message, "");
    ASSERT_EQ(opened.archive.entryCount(), 400);
    for (int i = 0; i < 400; ++i) EXPECT_EQ(opened.archive.entry(i).name, names[i]) << i;
}

TEST(ArchiveReaderTest, ClosingFreesEntriesAndAllowsReopening) {
    Bytes bytes = orvikHeader();
    putEntry(bytes, Entry{.kind = 5, .tail = "one"});
    OpenedArchive opened(bytes);
    ASSERT_EQ(opened.archive.entryCount(), 1);
    opened.archive.closeArchive();
    EXPECT_EQ(opened.archive.entryCount(), 0);
    EXPECT_FALSE(opened.archive.file.isOpen());
    // The scratch directory belongs to opened and still exists, so the same file can be read
    // again.
    opened.archive.openArchive((opened.dir / "a.kq").string(), false);
    // 1 and not 2: entries of the first opening must not remain in the list.
    EXPECT_EQ(opened.archive.entryCount(), 1);
}

}  // namespace
