/*
 * Checks when temporary files entered in a TempFileRegistry are removed. createTemp makes a
 * scratch file that goes away when its DiskFile closes; createEntered makes a file that outlasts
 * close and is deleted by closeAndDeleteAll, unless it was renamed before. Each test has its own
 * registry, declared before the files because a DiskFile keeps a pointer to it. Results are read
 * from the entries in the scratch directory and the slots in use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "temp_dir_fixture.h"

namespace {

namespace fs = std::filesystem;

using TempFileTest = TempDirFixture;

TEST_F(TempFileTest, ScratchFileIsPrivateNamedAndGoneAfterClose) {
    TempFileRegistry registry;
    DiskFile file;
    file.createTemp(registry);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(registry.usedSlots(), 1);
    std::vector<std::string> names = namesInDir();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("kq", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
    // Read and write for the owner, and no other permission bit.
    EXPECT_EQ(fs::status(dir / names[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    file.write("data", 4);
    // The write left the position after the 4 bytes, so the read has to go back first.
    file.seek(0);
    char back[4];
    file.read(back, 4);
    file.close();
    EXPECT_EQ(filesInDir(), 0);
    EXPECT_EQ(registry.usedSlots(), 0);
}

TEST_F(TempFileTest, ScratchFileIsGoneWhenItsOwnerUnwinds) {
    TempFileRegistry registry;
    try {
        DiskFile file;
        file.createTemp(registry);
        // No close is called: the destructor of the DiskFile has to remove the file while the
        // error unwinds.
        raiseError("Cannot write data to file");
    } catch (const OrvikError&) {
    }
    EXPECT_EQ(filesInDir(), 0);
}

TEST_F(TempFileTest, DirectlyEnteredFileSurvivesCloseUntilCleanUp) {
    TempFileRegistry registry;
    char name[platform::tempNameSize];
    DiskFile archive;
    ASSERT_TRUE(archive.createEntered(dir.path().c_str(), name, registry));
    archive.write("KQKQ", 4);
    archive.close();
    EXPECT_TRUE(fs::exists(name));
    // A later file may get the same descriptor number; closing it must not disturb the
    // entry of the archive, nor the clean-up close it.
    DiskFile other;
    other.createTemp(registry);
    DiskFile keeper;
    keeper.open((dir / "keeper").c_str(), true, false);
    other.close();
    EXPECT_TRUE(fs::exists(name));
    registry.closeAndDeleteAll();
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(registry.usedSlots(), 0);
    // Works only if the clean-up left this descriptor alone.
    keeper.write("still open", 10);
    keeper.close();
    EXPECT_EQ(fs::file_size(dir / "keeper"), 10u);
}

TEST_F(TempFileTest, MovedAwayNameIsSkippedByCleanUp) {
    TempFileRegistry registry;
    char name[platform::tempNameSize];
    DiskFile archive;
    ASSERT_TRUE(archive.createEntered(dir.path().c_str(), name, registry));
    archive.close();
    fs::rename(name, dir / "final.kq");
    // The entry was made under the old name, where nothing lies any more; the clean-up must pass
    // over it and leave final.kq.
    registry.closeAndDeleteAll();
    EXPECT_TRUE(fs::exists(dir / "final.kq"));
}

TEST_F(TempFileTest, CleanUpClosesOpenFilesAndTheirOwnersSeeThemClosed) {
    TempFileRegistry registry;
    DiskFile first, second;
    first.createTemp(registry);
    second.createTemp(registry);
    EXPECT_EQ(filesInDir(), 2);
    registry.closeAndDeleteAll();
    EXPECT_EQ(filesInDir(), 0);
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(second.isOpen());
    // The owner may still call close after the clean-up has closed its file.
    first.close();
}

TEST_F(TempFileTest, RelativeNameIsDeletedEvenAfterADirectoryChange) {
    TempFileRegistry registry;
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    char name[platform::tempNameSize];
    DiskFile archive;
    ASSERT_TRUE(archive.createEntered(".", name, registry));
    EXPECT_EQ(std::string(name).rfind("./kq", 0), 0u) << name;
    fs::create_directory("sub");
    // Seen from sub, the relative name would point into sub, so the entry must lead to the file by
    // more than that bare name.
    fs::current_path("sub");
    registry.closeAndDeleteAll();
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(saved);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"sub"});
}

TEST_F(TempFileTest, FullRegistryLeavesNoScratchFileBehind) {
    auto registry = std::make_unique<TempFileRegistry>();
    std::vector<std::unique_ptr<DiskFile>> files;
    for (int i = 0; i < TempFileRegistry::slotCount + 1; ++i) {
        files.push_back(std::make_unique<DiskFile>());
        files.back()->createTemp(*registry);
    }
    EXPECT_EQ(registry->usedSlots(), TempFileRegistry::slotCount);
    // The 257th is not entered; its name is gone already, the open file still works.
    EXPECT_EQ(filesInDir(), TempFileRegistry::slotCount);
    files.back()->write("x", 1);
    registry->closeAndDeleteAll();
    EXPECT_EQ(filesInDir(), 0);
}

TEST_F(TempFileTest, FailedScratchFileRaisesInOrvikAndFailsLateInOrvikExp) {
    TempFileRegistry registry;
    setenv("TMPDIR", (dir / "no-such-dir").c_str(), 1);
    DiskFile file;
    try {
        file.createTemp(registry);
        FAIL() << "no error";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "Cannot open file");
    }
    // The registry is remembered even though the file could not be made.
    EXPECT_EQ(file.registry, &registry);
    // With this kind createTemp returns with the file not open, and the error comes at the first
    // write. TearDown sets the kind back.
    programKind = ProgramKind::OrvikExp;
    DiskFile late;
    late.createTemp(registry);
    EXPECT_FALSE(late.isOpen());
    EXPECT_THROW(late.writeByte(1), OrvikError);
    EXPECT_EQ(registry.usedSlots(), 0);
}

}  // namespace
