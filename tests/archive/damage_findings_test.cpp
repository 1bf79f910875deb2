// What the reader proves damaged: each fault of the table, built into an otherwise sound
// archive, is found with its own message; with findings reported the members before and
// after it are still read, and with findings refused the first one ends the open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/archive_file.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

struct FaultCase {
    const char* what;
    // Puts the faulty member (or chunk) between the sound first and last members.
    void (*put)(Bytes& out);
    const char* finding;
    // Names read, the sound members included.
    std::vector<std::string> names;
};

void soundFirst(Bytes& out) {
    putEntry(out, Entry{.kind = 3, .size = 4, .packed = 3, .tail = "first"});
    putBlock(out, bytesOf("abc"));
}

void soundLast(Bytes& out) {
    putEntry(out, Entry{.kind = 3, .size = 4, .packed = 2, .tail = "zlast"});
    putBlock(out, bytesOf("yz"));
}

const FaultCase faults[] = {
    {"entry kind turned unknown",
     [](Bytes& out) {
         Bytes member;
         putEntry(member, Entry{.kind = 3, .size = 4, .packed = 2, .tail = "mid"});
         member[0] = 0x13;
         out.insert(out.end(), member.begin(), member.end());
         putBlock(out, bytesOf("mm"));
     },
     "damaged archive: the block at offset 139 belongs to no entry", {"first", "zlast"}},
    {"file entry turned directory",
     [](Bytes& out) {
         putEntry(out, Entry{.kind = 3, .attributes = 0x30, .size = 4, .packed = 2, .tail = "mid"});
         putBlock(out, bytesOf("mm"));
     },
     "damaged archive: mid: a file entry marked as a directory", {"first", "mid", "zlast"}},
    {"empty file turned directory",
     [](Bytes& out) {
         putEntry(out, Entry{.kind = 5, .attributes = 0x30, .tail = "mid"});
         putBlock(out, bytesOf("m"));
     },
     "damaged archive: mid: a directory entry with a block", {"first", "mid", "zlast"}},
    {"name terminator lost",
     [](Bytes& out) {
         putEntry(out, Entry{.kind = 3, .size = 4, .packed = 2, .tail = "mid"});
         // The name runs on into the block's header, up to the zero of its length.
         out.back() = 'd';
         putBlock(out, bytesOf("mm"));
     },
     "damaged archive: midd\\x08\xAA\\x02: its name does not end with its chunk",
     {"first", "midd\x08\xAA\x02", "zlast"}},
    {"block length disagrees with the packed size",
     [](Bytes& out) {
         putEntry(out, Entry{.kind = 3, .size = 4, .packed = 5, .tail = "mid"});
         putBlock(out, bytesOf("mm"));
     },
     "damaged archive: mid: its block's length disagrees with the packed size", {"first", "mid", "zlast"}},
    {"shared prefix longer than the previous name",
     [](Bytes& out) {
         putEntry(out, Entry{.kind = 4, .size = 4, .packed = 2, .sharedPrefix = 9, .tail = "x"});
         putBlock(out, bytesOf("mm"));
     },
     "damaged archive: first: its name shares more than the previous name holds", {"first", "first", "zlast"}},
};

std::vector<std::string> namesOf(const ArchiveFile& archive) {
    std::vector<std::string> names;
    for (int i = 0; i < archive.entryCount(); ++i) names.emplace_back(archive.entry(i).name);
    return names;
}

TEST(DamageFindingsTest, EachFaultIsFoundAndTheOtherMembersAreRead) {
    ScratchDir dir;
    for (const FaultCase& c : faults) {
        Bytes bytes = orvikHeader();
        soundFirst(bytes);
        c.put(bytes);
        soundLast(bytes);
        writeWholeFile(dir / "a.kq", bytes);
        ArchiveFile archive;
        archive.openArchive((dir / "a.kq").string(), false, DamagePolicy::Report);
        EXPECT_EQ(archive.findings(), std::vector<std::string>{c.finding}) << c.what;
        EXPECT_EQ(namesOf(archive), c.names) << c.what;
        EXPECT_FALSE(archive.entry(0).damaged) << c.what;
        EXPECT_FALSE(archive.entry(archive.entryCount() - 1).damaged) << c.what;
        EXPECT_EQ(messageOf([&] { archive.openArchive((dir / "a.kq").string(), false); }), c.finding) << c.what;
    }
}

TEST(DamageFindingsTest, CutArchivesKeepWhatPrecedesTheCut) {
    Bytes whole = orvikHeader();
    soundFirst(whole);
    soundLast(whole);
    struct Cut {
        size_t keep;
        const char* finding;
        int sound;  // members read and not damaged
    } cuts[] = {
        {whole.size() - 1, "damaged archive: zlast: its block runs past the end of the archive", 1},
        // The last entry whole, its block gone: extracting it finds no block.
        {whole.size() - 8, "", 2},
        {100, "damaged archive: 19 bytes after the last complete chunk", 1},
        {84, "damaged archive: 3 bytes after the last complete chunk", 1},
        // Cut exactly between two members: nothing tells it from a shorter archive.
        {81, "", 1},
    };
    ScratchDir dir;
    for (const Cut& cut : cuts) {
        Bytes bytes(whole.begin(), whole.begin() + long(cut.keep));
        writeWholeFile(dir / "a.kq", bytes);
        ArchiveFile archive;
        archive.openArchive((dir / "a.kq").string(), false, DamagePolicy::Report);
        std::vector<std::string> expected;
        if (*cut.finding) expected.push_back(cut.finding);
        EXPECT_EQ(archive.findings(), expected) << cut.keep;
        int sound = 0;
        for (int i = 0; i < archive.entryCount(); ++i) sound += archive.entry(i).damaged ? 0 : 1;
        EXPECT_EQ(sound, cut.sound) << cut.keep;
    }
}

}  // namespace
