/*
 * Runs deleteFiles on archives built in memory and compares the new archive byte for byte, or by
 * its list of member names. Most inputs come from sampleArchive, whose entries borrow the start of
 * their name from the entry before; removing one member can therefore force its successor into
 * another form. deleteFrom does the work inside a scratch directory and hands back the bytes, and
 * namesIn reads them again through ArchiveFile. Exclusions reach deleteFiles through the global
 * settings, so a test that needs them has to hold an ExclusionScope while deleteFrom runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/delete_operation.h"
#include "app/settings.h"
#include "archive/archive_bytes.h"
#include "base/temp_file_registry.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::CurrentDirectoryScope;
using testing_support::readWholeFile;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// appendCopy gives the list heap copies of the literals, which is why ExclusionScope can release
// them with delete[].
void appendMasks(StringList& list, std::initializer_list<const char*> masks) {
    for (const char* mask : masks) list.appendCopy(mask);
}

// Exclusion masks for one test; the process-wide list is emptied again afterwards.
class ExclusionScope {
public:
    explicit ExclusionScope(std::initializer_list<const char*> masks) {
        appendMasks(settings.exclusions, masks);
    }
    ~ExclusionScope() {
        // Freeing the strings and resetting the count belong together: with the old count, the
        // next user of the list would read freed masks.
        for (int i = 0; i < settings.exclusions.count; ++i) delete[] settings.exclusions.at(i);
        settings.exclusions.count = 0;
    }
};

// Runs delete on an old archive given as bytes, the new archive made in a scratch
// directory; returns the new archive's bytes.
Bytes deleteFrom(const Bytes& old, std::initializer_list<const char*> masks) {
    // Declared first and so destroyed last, after both archives. Being a destructor, it also runs
    // when deleteFiles throws, as the test with the cut archive makes it do.
    struct TempCleanup {
        ~TempCleanup() { tempFileRegistry.closeAndDeleteAll(); }
    } cleanup;
    ScratchDir dir;
    writeWholeFile(dir / "old.kq", old);
    CurrentDirectoryScope inside(dir.path());
    ArchiveFile oldArchive, newArchive;
    oldArchive.openArchive("old.kq", false);
    newArchive.createArchive();
    StringList includeMasks;
    appendMasks(includeMasks, masks);
    deleteFiles(oldArchive, newArchive, includeMasks);
    // The result is read only after the close, and while the scratch directory is still the
    // current one.
    newArchive.closeArchive();
    oldArchive.closeArchive();
    return readWholeFile(newArchive.name);
}

// The reader rebuilds full names from shared prefixes, so an entry rewritten against the wrong
// neighbour shows up as a wrong name.
std::vector<std::string> namesIn(const Bytes& bytes) {
    ScratchDir dir;
    writeWholeFile(dir / "a.kq", bytes);
    ArchiveFile archive;
    archive.openArchive((dir / "a.kq").string(), false);
    std::vector<std::string> names;
    for (int i = 0; i < archive.entryCount(); ++i) names.emplace_back(archive.entry(i).name);
    return names;
}

// docs, docs\a.txt, docs\b.bin, readme with their blocks, and foreign chunks after a member
// and at the very end; written in the form the writer uses.
Bytes sampleArchive() {
    Bytes bytes = orvikHeader();
    putEntry(bytes, Entry{.kind = 1, .attributes = 0x10, .tail = "docs"});
    // sharedPrefix is one less than the number of characters borrowed: 3 takes the four of "docs"
    // and gives "docs\a.txt". Below, 4 takes the five of "docs\" and gives "docs\b.bin".
    putEntry(bytes, Entry{.kind = 4, .size = 100, .packed = 4, .sharedPrefix = 3, .tail = "\\a.txt"});
    putBlock(bytes, bytesOf("AAAA"));
    putChunk(bytes, 9, bytesOf("travels with a.txt"));
    putEntry(bytes, Entry{.kind = 6, .sharedPrefix = 4, .tail = "b.bin"});
    putBlock(bytes, bytesOf("E"));
    putEntry(bytes, Entry{.kind = 3, .size = 7, .packed = 2, .tail = "readme"});
    putBlock(bytes, bytesOf("RR"));
    putChunk(bytes, 7, bytesOf("after the last member"));
    return bytes;
}

TEST(DeleteOperationTest, AMaskThatMatchesNothingKeepsEveryByte) {
    Bytes old = sampleArchive();
    EXPECT_EQ(deleteFrom(old, {"nothing*"}), old);
}

TEST(DeleteOperationTest, AnArchiveThisWriterMadeComesBackByteForByte) {
    ScratchDir dir;
    Bytes made;
    {
        CurrentDirectoryScope inside(dir.path());
        ArchiveFile archive;
        archive.createArchive();
        const char* names[] = {"bin", "bin\\tool", "bin\\tool.cfg", "lib\\x", "lib\\y"};
        for (const char* name : names) {
            ArchiveEntry entry;
            std::snprintf(entry.name, sizeof entry.name, "%s", name);
            entry.attributes = std::string(name) == "bin" ? 0x10 : 0x20;
            entry.size = entry.attributes == 0x10 ? 0 : 50;
            entry.packedSize = entry.size == 0 ? 0 : 3;
            entry.crc32 = 0xAA55AA55;
            archive.writeEntry(entry);
            if (entry.size != 0) {
                writeChunkHeader(archive.file, ChunkHeader{8, 0xAA, 3});
                // The block is just the first three characters of the name, matching packedSize
                // and the length in the header. Delete copies blocks without unpacking them, so
                // the content need not be valid.
                archive.file.write(name, 3);
            }
            archive.appendEntry(entry);
        }
        archive.closeArchive();
        made = readWholeFile(archive.name);
        tempFileRegistry.closeAndDeleteAll();
    }
    EXPECT_EQ(deleteFrom(made, {"nothing"}), made);
    EXPECT_EQ(namesIn(made), (std::vector<std::string>{"bin", "bin\\tool", "bin\\tool.cfg", "lib\\x", "lib\\y"}));
}

// A foreign chunk goes with the member it follows: once every member is deleted, both chunks of
// the sample are gone too and the bare header is left.
TEST(DeleteOperationTest, DeletingEveryMemberLeavesTheHeader) {
    EXPECT_EQ(deleteFrom(sampleArchive(), {"*"}), orvikHeader());
    ProgramScope exp(ProgramKind::OrvikExp);
    Bytes old = orvikExpHeader();
    putEntry(old, Entry{.kind = 5, .tail = "x"});
    putBlock(old, bytesOf("."));
    EXPECT_EQ(deleteFrom(old, {"x"}), orvikExpHeader());
}

// "docs" removes only the directory's own entry, since these masks do not reach what lies below a
// name; "docs\*" removes the two files and keeps the directory.
TEST(DeleteOperationTest, MembersAfterADeletedOneAreRewrittenAgainstTheirNewNeighbour) {
    struct Case {
        std::initializer_list<const char*> masks;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // The directory's own entry goes; the relative entries after it stay and read back whole.
        {{"docs"}, {"docs\\a.txt", "docs\\b.bin", "readme"}},
        {{"docs\\a.txt"}, {"docs", "docs\\b.bin", "readme"}},
        {{"docs\\*"}, {"docs", "readme"}},
        {{"*.txt", "*.bin"}, {"docs", "readme"}},
        {{"readme"}, {"docs", "docs\\a.txt", "docs\\b.bin"}},
    };
    for (const Case& c : cases) {
        Bytes result = deleteFrom(sampleArchive(), c.masks);
        EXPECT_EQ(namesIn(result), c.names) << *c.masks.begin();
    }

    // Without docs, a.txt becomes a full entry and keeps its block and the foreign chunk.
    Bytes expected = orvikHeader();
    putEntry(expected, Entry{.kind = 3, .size = 100, .packed = 4, .tail = "docs\\a.txt"});
    putBlock(expected, bytesOf("AAAA"));
    putChunk(expected, 9, bytesOf("travels with a.txt"));
    // b.bin still follows a.txt, so its borrowed prefix holds and the entry stays as it was.
    putEntry(expected, Entry{.kind = 6, .sharedPrefix = 4, .tail = "b.bin"});
    putBlock(expected, bytesOf("E"));
    putEntry(expected, Entry{.kind = 3, .size = 7, .packed = 2, .tail = "readme"});
    putBlock(expected, bytesOf("RR"));
    putChunk(expected, 7, bytesOf("after the last member"));
    EXPECT_EQ(deleteFrom(sampleArchive(), {"docs"}), expected);
}

TEST(DeleteOperationTest, ExcludedMembersStay) {
    ExclusionScope exclude({"*.txt"});
    EXPECT_EQ(namesIn(deleteFrom(sampleArchive(), {"docs\\*"})), (std::vector<std::string>{"docs", "docs\\a.txt", "readme"}));
}

TEST(DeleteOperationTest, AnOldArchiveCutInsideAKeptBlockFails) {
    Bytes old = sampleArchive();
    // The 28 bytes are the last chunk's 21 characters, its 6-byte header and one of the two bytes
    // of readme's block. The mask spares readme, so its block has to be copied and the shortage is
    // noticed.
    old.resize(old.size() - 28);  // readme's block header stays, one of its bytes is missing
    EXPECT_EQ(messageOf([&] { deleteFrom(old, {"docs"}); }), "damaged archive: readme: its block runs past the end of the archive");
}

}  // namespace
