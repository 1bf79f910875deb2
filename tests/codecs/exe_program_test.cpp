/*
 * Runs the command-line program itself: each case is written to one directory, added to an
 * archive, extracted into another directory and compared with the original bytes. A scratch
 * directory per case keeps the archives and files of the cases apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;
using testing_support::runOrvikIn;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

namespace {

// Cuts a long corpus file to its first length bytes; a shorter one comes back whole.
std::vector<unsigned char> slice(const std::string& name, size_t length) {
    std::vector<unsigned char> all = readWholeFile(corpusFile(name));
    if (all.size() > length) all.resize(length);
    return all;
}

// Executables through the whole program: detection, the 26 streams with their modes, the
// group header with segment addresses, and back.
TEST(ExeProgramTest, ExecutablesAndOtherDataComeBackThroughTheArchive) {
    if (!haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    struct Case {
        const char* file;
        std::vector<unsigned char> bytes;
        const char* switches;
    };
    const Case cases[] = {
        {"stub.exe", readWholeFile(corpusFile("pe32-stub.exe")), ""},
        {"kernel.img", readWholeFile(corpusFile("grub-kernel.img")), "-te+"},
        {"module.bin", slice("elf32-grub-normal.mod", 24 * 1024), "-te+"},
        {"text.txt", slice("russian-cp866.txt", 16 * 1024), "-te+"},
        {"audio.wav", slice("audio-stereo8.wav", 16 * 1024), "-te+"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        writeWholeFile(dir / "in" / c.file, c.bytes);
        // Both commands run one level below the scratch directory, so ../a.kq names the same
        // archive for each.
        auto added = runOrvikIn(dir / "in", std::string("a ") + c.switches + " ../a.kq " + c.file);
        // Extraction needs the archive, so a failed add ends the test, including the cases still
        // to come.
        ASSERT_EQ(added.status, 0) << c.file << ": " << added.output;
        auto extracted = runOrvikIn(dir / "out", "x ../a.kq");
        ASSERT_EQ(extracted.status, 0) << c.file << ": " << extracted.output;
        EXPECT_EQ(readWholeFile(dir / "out" / c.file), c.bytes) << c.file;
        // The whole archive counts here, headers included, so the streams must compress enough to
        // pay for them.
        EXPECT_LT(fs::file_size(dir / "a.kq"), c.bytes.size()) << c.file;
    }
}

}  // namespace
