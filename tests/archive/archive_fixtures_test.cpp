// The hand-made archives of tests/files, each read as its README says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/archive_file.h"
#include "base/temp_file_registry.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::CurrentDirectoryScope;
using testing_support::fixtureFile;
using testing_support::ScratchDir;

// One file opened by one program. A file may appear once for each program, since the same bytes
// can be good for one and refused by the other.
struct FixtureCase {
    const char* file;
    ProgramKind program;
    const char* message;
    // Checked after a failed opening too. A refused header leaves 0, but the truncated archive
    // keeps 1: its entry was read before its block was found to run past the end.
    int entries;
};

TEST(ArchiveFixturesTest, EachFixtureOpensOrFailsAsDescribed) {
    const FixtureCase cases[] = {
        {"good-empty.kq", ProgramKind::Orvik, "", 0},
        {"good-empty.kq", ProgramKind::OrvikExp, "", 0},
        {"good-all-kinds.kq", ProgramKind::Orvik, "", 6},
        {"good-all-kinds.kq", ProgramKind::OrvikExp, "Unsupported codec", 0},
        {"good-exp-two-members.kq", ProgramKind::OrvikExp, "", 2},
        {"good-exp-two-members.kq", ProgramKind::Orvik, "Unsupported codec", 0},
        {"good-file-without-block.kq", ProgramKind::Orvik, "", 2},
        {"bad-truncated-block.kq", ProgramKind::Orvik, "damaged archive: a: its block runs past the end of the archive", 1},
    };
    for (const FixtureCase& c : cases) {
        // Set before the archive is opened, because the running program decides which header is
        // accepted.
        ProgramScope scope(c.program);
        ArchiveFile archive;
        EXPECT_EQ(messageOf([&] { archive.openArchive(fixtureFile(c.file).string(), false); }), c.message) << c.file;
        EXPECT_EQ(archive.entryCount(), c.entries) << c.file;
    }
}

// Comparing whole vectors checks count, order and spelling at once; the names come back in full,
// with backslashes, including those stored relative to the entry before.
TEST(ArchiveFixturesTest, AllKindsReadWithTheirNames) {
    ArchiveFile archive;
    archive.openArchive(fixtureFile("good-all-kinds.kq").string(), false);
    std::vector<std::string> names;
    for (int i = 0; i < archive.entryCount(); ++i) names.emplace_back(archive.entry(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs\\old", "docs\\old\\a.txt", "docs\\old\\b.txt", "readme",
                                               "empty"}));
}

// findChunk searches on from the current file position, so each search starts with a seek to the
// entry's dataPos. The first entry is followed by another entry before any Block, which ends its
// search with false.
TEST(ArchiveFixturesTest, AFileWithoutBlockHasNoBlockToFind) {
    ArchiveFile archive;
    archive.openArchive(fixtureFile("good-file-without-block.kq").string(), false);
    archive.file.seek(static_cast<int64_t>(archive.entry(0).dataPos));
    EXPECT_FALSE(archive.findChunk(ChunkKind::Block));
    archive.file.seek(static_cast<int64_t>(archive.entry(1).dataPos));
    EXPECT_TRUE(archive.findChunk(ChunkKind::Block));
}

TEST(ArchiveFixturesTest, ATruncatedBlockCannotBeCopied) {
    ArchiveFile oldArchive;
    // With the default policy this opening throws, as the table above shows; Report lets it
    // through so that the copy can be tried.
    oldArchive.openArchive(fixtureFile("bad-truncated-block.kq").string(), false, DamagePolicy::Report);
    ScratchDir dir;
    // createArchive puts its temporary file into the current directory, hence the move to a
    // scratch one. Being declared after dir, this scope ends before the directory is removed.
    CurrentDirectoryScope inside(dir.path());
    ArchiveFile newArchive;
    newArchive.createArchive();
    EXPECT_EQ(messageOf([&] { newArchive.copyKeptEntry(oldArchive, oldArchive.entry(0)); }),
              "Cannot read data from file");
    // The failed copy leaves a temporary archive behind that is still registered; it is closed and
    // deleted while its directory still exists.
    tempFileRegistry.closeAndDeleteAll();
}

}  // namespace
