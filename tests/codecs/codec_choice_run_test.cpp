// Which codec a whole run of the program stores for each group: the table edits of the
// switches and of detection, seen in the codec ids of the archive, and extraction that
// takes the codec from the archive whatever the command line says.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "base/program_kind.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::readWholeFile;
using testing_support::runOrvikIn;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

// Block chunk header (6 bytes), then the block header: memory (2), order (1),
// codecParams (4), group count (1); the first group starts with its codec id.
constexpr size_t firstGroupCodecId = 6 + 8;

void putText(Bytes& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// Bytes that look like no text: every value in turn, mixed.
Bytes binaryBody(size_t size) {
    Bytes b(size);
    uint32_t x = 7;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 23);
    }
    return b;
}

// A 16-bit MZ executable carrying a packer mark.
Bytes packedMz() {
    Bytes b = binaryBody(3000);
    putText(b, 0, "MZ");
    b[60] = 0x00;
    b[61] = 0x08;  // header offset 2048: "NE" there
    putText(b, 2048, "NE");
    putText(b, 300, "UPX!");
    return b;
}

// An ELF 32-bit x86 file without any packer mark.
Bytes plainElf() {
    Bytes b = binaryBody(3000);
    for (size_t i = 64; i < b.size(); ++i)
        if (b[i] == 'U') b[i] = 0x90;  // no "UPX!" by chance
    b[0] = 127;
    putText(b, 1, "ELF");
    b[18] = 3;
    b[19] = 0;
    return b;
}

// Member name -> codec id of its first group.
std::map<std::string, int> firstGroupIds(const std::filesystem::path& archivePath) {
    programKind = ProgramKind::Orvik;
    ArchiveFile archive;
    archive.openArchive(archivePath.string(), false);
    std::vector<std::pair<std::string, uint64_t>> members;
    for (int i = 0; i < archive.entryCount(); ++i)
        members.emplace_back(archive.entry(i).name, archive.entry(i).dataPos);
    archive.closeArchive();
    const Bytes whole = readWholeFile(archivePath);
    std::map<std::string, int> ids;
    for (const auto& [name, dataPos] : members)
        ids[name] = dataPos + firstGroupCodecId < whole.size() ? whole[dataPos + firstGroupCodecId] : -1;
    return ids;
}

struct ProgramRun {
    std::string switches;
    std::vector<std::string> files;
    std::map<std::string, int> ids;  // expected codec id of each member's first group
};

}  // namespace

TEST(CodecChoiceRunTest, TableEditsShowInTheStoredIdsAndNeverInExtraction) {
    const Bytes packed = packedMz();
    const Bytes elf = plainElf();
    const ProgramRun runs[] = {
        // Alone, the ELF file goes to ExeCodec.
        {"", {"b.elf"}, {{"b.elf", 2}}},
        // A packer mark met first sends every later executable to Exe16Codec.
        {"", {"a.exe", "b.elf"}, {{"a.exe", 3}, {"b.elf", 3}}},
        // Every entry is TextCodec, the executable included.
        {"-tt+", {"b.elf"}, {{"b.elf", 5}}},
        // Entry 2 only; the 16-bit executable keeps its own codec.
        {"-te-", {"b.elf"}, {{"b.elf", 3}}},
        // The packer mark edits entry 2 after the switch has: the ELF file that follows
        // goes to Exe16Codec, not to InterleaveCodec.
        {"-i5", {"a.exe", "b.elf"}, {{"a.exe", 4}, {"b.elf", 3}}},
        {"-i5", {"b.elf"}, {{"b.elf", 4}}},
        {"-te+ -tt-", {"a.exe"}, {{"a.exe", 2}}},
    };
    for (const ProgramRun& run : runs) {
        ScratchDir dir;
        std::filesystem::create_directory(dir / "in");
        writeWholeFile(dir / "in" / "a.exe", packed);
        writeWholeFile(dir / "in" / "b.elf", elf);
        std::string names;
        for (const std::string& f : run.files) names += " " + f;
        auto added = runOrvikIn(dir / "in", "a " + run.switches + " ../run.kq" + names);
        ASSERT_EQ(added.status, 0) << run.switches << ": " << added.output;
        EXPECT_EQ(firstGroupIds(dir / "run.kq"), run.ids) << run.switches << names;

        // Extraction with switches that edit the table restores every member exactly.
        std::filesystem::create_directory(dir / "out");
        auto extracted = runOrvikIn(dir / "out", "x -y -te+ -tt- -ta- -i3 ../run.kq");
        ASSERT_EQ(extracted.status, 0) << run.switches << ": " << extracted.output;
        for (const std::string& f : run.files)
            EXPECT_EQ(readWholeFile(dir / "out" / f), readWholeFile(dir / "in" / f)) << run.switches << " " << f;
    }
}
