// The verbose memory lines: the orvik-exp pool figure over the window sizes the switch
// allows, and its place in an add, before the archives are opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_dispatch.h"
#include "app/memory_lines.h"
#include "app/settings.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "support/test_support.h"

namespace {

// The figures fit 61 MB plus 63 MB for each MiB of window: 4 MiB (log 22) gives 61 + 252 = 313,
// and 16 MiB gives 61 + 1008 = 1069.
TEST(MemoryLinesTest, PpmStarPoolGrowsWithTheWindow) {
    struct Case {
        int windowLog;
        int megabytes;
    } cases[] = {{20, 124}, {22, 313}, {24, 1069}};
    for (const Case& c : cases) EXPECT_EQ(ppmStarPoolMb(c.windowLog), c.megabytes) << c.windowLog;
    EXPECT_EQ(ppmStarMemoryLine(22), "PPM* compressor memory pool: 313Mb\n");
    EXPECT_EQ(ppmMemoryLine(64), "ppm memory: 64Mb, auxiliary memory: 39Mb\n");
}

// Fills the add slot of EngineOperations, so its signature must match that slot. It never throws,
// so the expected error has to come from elsewhere.
void addNothing(ArchiveFile&, ArchiveFile&, DirectoryListing&, const NameSelection&, std::vector<std::string>&) {}

TEST(MemoryLinesTest, OrvikExpAddShowsThePoolBeforeOpeningTheArchives) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directory(dir / "arc.kq");  // cannot be opened as an archive
    const std::filesystem::path previous = std::filesystem::current_path();
    // The archive name is relative, so it has to resolve inside the scratch directory. The old
    // directory is restored before the scratch one is destroyed.
    std::filesystem::current_path(dir.path());
    programKind = ProgramKind::OrvikExp;
    for (char command : {'a', 'm'}) {
        SCOPED_TRACE(command);
        // Starts each pass from defaults, so nothing the first command set reaches the second.
        resetSettings(settings);
        settings.verbose = true;
        settings.windowLog = 20;
        CommandRequest request;
        request.command = command;
        request.archiveName = "arc.kq";
        request.defaultMask = true;
        testing::internal::CaptureStdout();
        EXPECT_THROW(runRequest(request, EngineOperations{&addNothing, nullptr}), OrvikError);
        // The run ended in an exception, so this text was printed before the failed opening.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PPM* compressor memory pool: 124Mb\n");
    }
    programKind = ProgramKind::Orvik;
    resetSettings(settings);
    std::filesystem::current_path(previous);
}

}  // namespace
