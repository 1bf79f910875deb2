#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "archive/archive_bytes.h"
#include "archive/archive_file.h"
#include "base/temp_file_registry.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::CurrentDirectoryScope;
using testing_support::readWholeFile;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

ArchiveEntry makeEntry(const std::string& name, uint32_t attributes, uint64_t size, uint64_t packed = 0) {
    ArchiveEntry entry;
    entry.attributes = attributes;
    entry.creationTime = 1;
    entry.lastAccessTime = 2;
    entry.lastWriteTime = 3;
    entry.size = size;
    entry.packedSize = packed;
    entry.crc32 = size != 0 ? 0xAA55AA55 : 0;
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    return entry;
}

// A new archive in a scratch directory, made current while the test runs.
struct NewArchive {
    ScratchDir dir;
    CurrentDirectoryScope inside{dir.path()};
    ArchiveFile archive;

    NewArchive() { archive.createArchive(); }
    ~NewArchive() { tempFileRegistry.closeAndDeleteAll(); }

    // Everything written after the 12-byte header.
    Bytes body() {
        archive.closeArchive();
        Bytes all = readWholeFile(archive.name);
        return Bytes(all.begin() + 12, all.end());
    }
    void put(const ArchiveEntry& entry) {
        archive.writeEntry(entry);
        archive.appendEntry(entry);
    }
};

TEST(ArchiveWriterTest, NewArchiveIsATemporaryFileWithTheProgramsHeader) {
    const std::pair<ProgramKind, Bytes> cases[] = {
        {ProgramKind::Orvik, {0x00, 0x4F, 0x06, 0, 0, 0, 'K', 'Q', 'K', 'Q', 23, 0}},
        {ProgramKind::OrvikExp, {0x00, 0x21, 0x06, 0, 0, 0, 'O', '!', 'K', 'Q', 21, 0}},
    };
    for (const auto& [program, header] : cases) {
        ProgramScope scope(program);
        int slotsBefore = tempFileRegistry.usedSlots();
        NewArchive made;
        const std::string& name = made.archive.name;
        EXPECT_EQ(name.rfind("./kq", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(tempFileRegistry.usedSlots(), slotsBefore + 1);
        made.archive.closeArchive();
        // Closing keeps the file for the caller to move into place.
        EXPECT_EQ(readWholeFile(name), header);
    }
}

TEST(ArchiveWriterTest, NoTemporaryArchiveWhereNoFileCanBeMade) {
    // A current directory that has been removed holds no new files, whoever runs the test.
    ScratchDir dir;
    std::filesystem::create_directory(dir / "gone");
    CurrentDirectoryScope inside(dir / "gone");
    std::filesystem::remove(dir / "gone");
    ArchiveFile archive;
    EXPECT_EQ(messageOf([&] { archive.createArchive(); }), "Cannot create temporary file");
}

TEST(ArchiveWriterTest, RelativeEntryBytesWrittenByHand) {
    NewArchive made;
    made.put(makeEntry("a\\x", 0x10, 0));
    made.put(makeEntry("a\\y", 0x20, 5, 3));
    const Bytes expected = {
        // Dir "a\x": declared length n + 27 = 30, two short of the payload.
        0x01, 0x00, 0x1E, 0x00, 0x00, 0x00,                  //
        0x10, 0x00, 0x00, 0x00,                              // attributes
        0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0,  // creation, access
        0x03, 0, 0, 0, 0, 0, 0, 0,                           // last write
        'a', '\\', 'x', 0x00,                                //
        // RFile "a\y" sharing "a\": length n - s + 50 = 51.
        0x04, 0x00, 0x33, 0x00, 0x00, 0x00,                  //
        0x20, 0x00, 0x00, 0x00,                              //
        0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0,  //
        0x03, 0, 0, 0, 0, 0, 0, 0,                           //
        0x05, 0, 0, 0, 0, 0, 0, 0,                           // size
        0x03, 0, 0, 0, 0, 0, 0, 0,                           // packed size
        0x55, 0xAA, 0x55, 0xAA,                              // CRC32 field
        0x01,                                                // sharedPrefix: 2 bytes shared
        'y', 0x00,
    };
    EXPECT_EQ(made.body(), expected);
}

// Kind and name form of each entry against the one written before it.
TEST(ArchiveWriterTest, KindAndNameForm) {
    std::string long1 = std::string(257, 'L') + "1";
    std::string long2 = std::string(257, 'L') + "2";
    struct Step {
        ArchiveEntry entry;
        Entry expected;
    };
    const Step steps[] = {
        {makeEntry("ab", 0x20, 0), Entry{.kind = 5, .crc = 0, .tail = "ab"}},
        // First bytes differ: full name even though "b" ends "ab".
        {makeEntry("b", 0x20, 4, 9), Entry{.kind = 3, .size = 4, .packed = 9, .tail = "b"}},
        {makeEntry("bin", 0x10, 0), Entry{.kind = 2, .attributes = 0x10, .sharedPrefix = 0, .tail = "in"}},
        // A directory with a size is still a directory; an empty file is relative too.
        {makeEntry("bin\\x", 0x20, 0), Entry{.kind = 6, .sharedPrefix = 2, .tail = "\\x"}},
        // The same name again shares all its bytes and stores only the zero.
        {makeEntry("bin\\x", 0x21, 0), Entry{.kind = 6, .attributes = 0x21, .sharedPrefix = 4, .tail = ""}},
        {makeEntry(long1, 0x20, 1, 1), Entry{.kind = 3, .size = 1, .packed = 1, .tail = long1}},
        // 257 shared bytes are counted as 255.
        {makeEntry(long2, 0x20, 1, 1), Entry{.kind = 4, .size = 1, .packed = 1, .sharedPrefix = 254, .tail = "LL2"}},
    };
    NewArchive made;
    Bytes expected;
    for (const Step& step : steps) {
        made.put(step.entry);
        Entry e = step.expected;
        e.creation = 1;
        e.access = 2;
        e.write = 3;
        if (e.kind == 1 || e.kind == 2) e.attributes = 0x10;
        putEntry(expected, e);
    }
    EXPECT_EQ(made.body(), expected);
}

TEST(ArchiveWriterTest, NamesNoReaderAcceptsAreRefused) {
    NewArchive made;
    ArchiveEntry entry = makeEntry(std::string(259, 'n'), 0x20, 1, 1);
    EXPECT_EQ(messageOf([&] { made.archive.writeEntry(entry); }), "File name too long");
    EXPECT_TRUE(made.body().empty());
}

// A kept member is rewritten against its new neighbour and brings along every chunk that
// follows it up to the next entry.
TEST(ArchiveWriterTest, CopyKeptEntryRewritesTheNameAndCopiesItsChunks) {
    ScratchDir source;
    Bytes old = orvikHeader();
    putEntry(old, Entry{.kind = 1, .attributes = 0x10, .tail = "d"});
    putEntry(old, Entry{.kind = 4, .size = 10, .packed = 3, .sharedPrefix = 0, .tail = "\\f"});
    putBlock(old, bytesOf("BBB"));
    putChunk(old, 9, bytesOf("foreign"));
    putEntry(old, Entry{.kind = 1, .attributes = 0x10, .tail = "e"});
    putEntry(old, Entry{.kind = 6, .sharedPrefix = 0, .tail = "\\g"});
    putBlock(old, bytesOf("E"));
    writeWholeFile(source / "old.kq", old);
    ArchiveFile oldArchive;
    oldArchive.openArchive((source / "old.kq").string(), false);
    ASSERT_EQ(oldArchive.entryCount(), 4);

    NewArchive made;
    made.archive.copyKeptEntry(oldArchive, oldArchive.entry(1));
    made.archive.copyKeptEntry(oldArchive, oldArchive.entry(2));
    made.archive.copyKeptEntry(oldArchive, oldArchive.entry(3));
    EXPECT_EQ(made.archive.entryCount(), 3);
    EXPECT_STREQ(made.archive.entry(2).name, "e\\g");

    Bytes expected;
    putEntry(expected, Entry{.kind = 3, .size = 10, .packed = 3, .tail = "d\\f"});
    putBlock(expected, bytesOf("BBB"));
    putChunk(expected, 9, bytesOf("foreign"));
    // The directory comes alone: the next chunk is already an entry.
    putEntry(expected, Entry{.kind = 1, .attributes = 0x10, .tail = "e"});
    putEntry(expected, Entry{.kind = 6, .sharedPrefix = 0, .tail = "\\g"});
    putBlock(expected, bytesOf("E"));
    EXPECT_EQ(made.body(), expected);
}

// Chunks of every size travel unchanged, whether they are gathered with the entry or
// copied straight from file to file.
TEST(ArchiveWriterTest, CopyKeptEntryCopiesChunksOfAnySize) {
    const size_t sizes[] = {0, 1, 3000, 3000, 3000, 4096, 4097, 70000, 5};
    ScratchDir source;
    Bytes old = orvikHeader();
    putEntry(old, Entry{.kind = 3, .size = 1, .packed = 0, .tail = "big"});
    Bytes chunks;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        Bytes payload(sizes[i]);
        for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<unsigned char>(k * 7 + i);
        // One block, then chunks of a foreign kind, which travel with it.
        putChunk(chunks, i == 0 ? 8 : 9, payload, 0xAA);
    }
    old.insert(old.end(), chunks.begin(), chunks.end());
    putEntry(old, Entry{.kind = 5, .tail = "next"});
    writeWholeFile(source / "old.kq", old);
    ArchiveFile oldArchive;
    oldArchive.openArchive((source / "old.kq").string(), false);

    NewArchive made;
    made.archive.copyKeptEntry(oldArchive, oldArchive.entry(0));
    Bytes expected;
    putEntry(expected, Entry{.kind = 3, .size = 1, .packed = 0, .tail = "big"});
    expected.insert(expected.end(), chunks.begin(), chunks.end());
    EXPECT_EQ(made.body(), expected);
}

TEST(ArchiveWriterTest, CopyingFromAnArchiveCutInsideABlockFails) {
    ScratchDir source;
    Bytes old = orvikHeader();
    putEntry(old, Entry{.kind = 3, .size = 10, .packed = 30, .tail = "f"});
    putChunkHeader(old, 8, 0xAA, 30);
    old.resize(old.size() + 29);
    writeWholeFile(source / "old.kq", old);
    ArchiveFile oldArchive;
    // Opening alone refuses it; a copy asked for all the same fails on the short read.
    EXPECT_EQ(messageOf([&] { oldArchive.openArchive((source / "old.kq").string(), false); }),
              "damaged archive: f: its block runs past the end of the archive");
    oldArchive.openArchive((source / "old.kq").string(), false, DamagePolicy::Report);
    NewArchive made;
    EXPECT_EQ(messageOf([&] { made.archive.copyKeptEntry(oldArchive, oldArchive.entry(0)); }),
              "Cannot read data from file");
}

}  // namespace
