// Both programs' a with several workers when a packer mark edits the codec table for the
// files after it: the archive and the lines of -j1.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/mixed_tree.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

testing_support::CommandResult run(const std::string& program, const fs::path& directory, const std::string& arguments) {
    return testing_support::runCommand("cd " + quoted(directory) + " && " +
                                       quoted(testing_support::binaryDir() / program) + " " + arguments + " </dev/null");
}

// Bytes that look like no text, with an executable's head: a 16-bit MZ file with a packer
// mark, or an ELF 32-bit x86 file without one.
std::string executable(bool packedMz, uint32_t seed, size_t size = 3000) {
    std::string b(size, '\0');
    for (char& c : b) c = char((seed = seed * 1103515245u + 12345u) >> 23);
    for (size_t i = 64; i < b.size(); ++i)
        if (b[i] == 'U') b[i] = char(0x90);  // no "UPX!" by chance
    if (packedMz) {
        b.replace(0, 2, "MZ");
        b[60] = 0x00;
        b[61] = 0x08;  // header offset 2048: "NE" there
        b.replace(2048, 2, "NE");
        b.replace(300, 4, "UPX!");
    } else {
        b[0] = char(127);
        b.replace(1, 3, "ELF");
        b[18] = 3;
        b[19] = 0;
    }
    return b;
}

// A packer mark sends every later executable to another codec: coded at once with the
// marked file (the largest, so taken first), the executables before it keep their codec
// and the ones after it get the other, as in the serial run.
class ParallelAddPackerMarkTest : public testing::TestWithParam<std::string> {
protected:
    fs::path work() const { return dir.path() / "work"; }
    ScratchDir dir;
};

TEST_P(ParallelAddPackerMarkTest, ReachesOnlyTheExecutablesAfterIt) {
    const std::string program = GetParam();
    writeFile(work() / "a.exe", executable(true, 7, 20000));
    for (int i = 1; i <= 4; ++i) {
        writeFile(work() / ("0" + std::to_string(i) + ".elf"), executable(false, 70 + i));
        writeFile(work() / ("b" + std::to_string(i) + ".elf"), executable(false, 7 + i));
    }
    long stamp = 1600000000;
    for (auto& entry : fs::directory_iterator(work())) testing_support::keepStoredTimes(entry.path(), stamp += 3600);
    auto serial = run(program, work(), "a -v -j1 ../serial");
    ASSERT_EQ(serial.status, 0) << serial.output;
    EXPECT_NE(serial.output.find("compressed 16-bit executable file detected"), std::string::npos) << serial.output;
    const std::string expected = readFile(dir / "serial.kq");
    auto parallel = run(program, work(), "a -v -j8 ../parallel");
    EXPECT_EQ(parallel.status, 0) << parallel.output;
    EXPECT_EQ(parallel.output, serial.output);
    EXPECT_TRUE(readFile(dir / "parallel.kq") == expected) << "the archive differs";
}

INSTANTIATE_TEST_SUITE_P(Programs, ParallelAddPackerMarkTest, testing::Values("orvik", "orvik-exp"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "orvik" ? std::string("Orvik") : std::string("OrvikExp");
                         });

}  // namespace
