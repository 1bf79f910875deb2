// The compressed block of a member: group headers byte for byte, a block written and read
// back with the engine parameters it stores, the entry rewritten around it, and a missing
// block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

// Reads from offset 0 whatever the current position and leaves the file at its end, so callers
// seek again before reading a header back. An empty file gives an empty vector without a read.
std::vector<uint8_t> fileBytes(DiskFile& file) {
    std::vector<uint8_t> bytes(size_t(file.size()));
    file.seek(0);
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    return bytes;
}

// Low byte first: 300 gives 0x2C, 0x01, 0, 0.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TEST(GroupHeaderTest, LayoutAndReadBack) {
    resetSettings(settings);
    // Plain copy: one stream with its tag; audio: one stored stream, no tag.
    for (unsigned id : {0u, 7u}) {
        SCOPED_TRACE("codec " + std::to_string(id));
        const Codec& codec = *codecById(id);
        CodecGroup group;
        group.segmentCount = 2;
        group.segmentOffset[0] = 0;
        group.segmentOffset[1] = 300;
        group.segmentLength[0] = 100;
        group.segmentLength[1] = 50;
        // The stream mode and tag expected below are taken from the group after this call, not
        // fixed in the test.
        codec.reset(group);
        // One stream holds both segments, so it ends at 100 + 50 = 150.
        group.streamEnd[0] = 150;
        DiskFile file;
        file.createTemp(tempFileRegistry);
        writeGroupHeader(file, group, codec);
        // Codec id and segment count take one byte each. All the offsets follow, then all the
        // lengths, then the stream end, so the fields are not interleaved per segment.
        std::vector<uint8_t> expected = {uint8_t(id), 2};
        append(expected, le32(0));
        append(expected, le32(300));
        append(expected, le32(100));
        append(expected, le32(50));
        append(expected, le32(150));
        expected.push_back(group.streamMode[0]);
        if (group.streamMode[0] != 0) expected.push_back(group.streamTag[0]);
        EXPECT_EQ(fileBytes(file), expected);

        file.seek(0);
        CodecGroup back;
        // Compares addresses: the reader must return the very codec object that codecById gives,
        // not an equal one.
        EXPECT_EQ(&readGroupHeader(file, back), &codec);
        EXPECT_EQ(back.segmentCount, 2);
        EXPECT_EQ(back.segmentOffset[1], 300);
        EXPECT_EQ(back.segmentLength[1], 50);
        EXPECT_EQ(back.streamEnd[0], 150);
        EXPECT_EQ(back.streamMode[0], group.streamMode[0]);
    }
}

TEST(GroupHeaderTest, ManyStreamsCarryAddressesAndTagsOnlyForModelledStreams) {
    resetSettings(settings);
    const Codec& exe = *codecById(2);
    // The size formula and the stored stream below rest on these two facts about codec 2: its
    // segments carry addresses, and a stream 1 exists.
    ASSERT_TRUE(exe.usesSegmentAddresses());
    int streams = exe.streamCount();
    ASSERT_GT(streams, 1);
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentOffset[0] = 1024;
    group.segmentAddress[0] = 0x1000;
    group.segmentLength[0] = 4096;
    exe.reset(group);
    // Must follow reset, so that the mode set here is the one written.
    group.streamMode[1] = 0;  // one stored stream among the modelled ones
    // Runs to streams inclusive: this codec's header holds one end more than it has streams, here
    // 0, 10, 20 and so on.
    for (int i = 0; i <= streams; ++i) group.streamEnd[i] = 10 * i;
    DiskFile file;
    file.createTemp(tempFileRegistry);
    writeGroupHeader(file, group, exe);
    int tags = 0;
    for (int i = 0; i < streams; ++i) tags += group.streamMode[i] != 0;
    // Two bytes for id and count, 12 for the segment's offset, address and length, four per stream
    // end, one mode per stream, and a tag for each nonzero mode. With three streams and two tags
    // that would be 2 + 12 + 16 + 3 + 2 = 35.
    EXPECT_EQ(file.size(), 2 + 12 + 4 * (streams + 1) + streams + tags);

    file.seek(0);
    CodecGroup back;
    readGroupHeader(file, back);
    EXPECT_EQ(back.segmentAddress[0], 0x1000);
    EXPECT_EQ(back.streamEnd[streams], 10 * streams);
    for (int i = 0; i < streams; ++i) {
        EXPECT_EQ(back.streamMode[i], group.streamMode[i]) << i;
        // A stored stream has no tag in the header, so there is nothing to compare for it.
        if (group.streamMode[i] != 0) {
            EXPECT_EQ(back.streamTag[i], group.streamTag[i]) << i;
        }
    }
    // The reader must stop right behind the header, because in a block the stream bytes come next.
    EXPECT_EQ(file.tell(), file.size());
}

TEST(GroupHeaderTest, UnknownCodecIdIsRefused) {
    DiskFile file;
    file.createTemp(tempFileRegistry);
    uint8_t bytes[] = {42, 0};
    file.write(bytes, sizeof bytes);
    file.seek(0);
    CodecGroup group;
    EXPECT_THROW(readGroupHeader(file, group), OrvikError);
}

// Each program keeps its own engine fields in front of codecParams and the group count.
TEST(BlockHeaderTest, EachProgramStoresItsEngineFields) {
    struct Case {
        ProgramKind kind;
        // For Orvik, memory stands high byte first (0x01, 0x2C is 300) and the order is stored
        // less 2 (130 as 128). OrvikExp stores window log and scan depth in a byte each. Both then
        // have codecParams low byte first and the group count.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {ProgramKind::Orvik, {0x01, 0x2C, 128, 0x00, 0x80, 0x05, 0x00, 3}},
        {ProgramKind::OrvikExp, {21, 7, 0x00, 0x80, 0x05, 0x00, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind == ProgramKind::Orvik ? "orvik" : "orvik-exp");
        // The header functions take no program argument; this global selects the layout for both
        // writing and reading.
        programKind = c.kind;
        // All four fields are filled for both programs, so the bytes show that each one writes
        // only its own two.
        const BlockEngine written{300, 130, 21, 7};
        codecParams = 0x00058000;
        codecGroupCount = 3;
        DiskFile file;
        file.createTemp(tempFileRegistry);
        writeBlockHeader(file, written);
        EXPECT_EQ(fileBytes(file), c.bytes);

        // Cleared so that the values checked below can only come from the header just read.
        codecParams = 0;
        codecGroupCount = 0;
        file.seek(0);
        const BlockEngine read = readBlockHeader(file);
        EXPECT_EQ(file.tell(), file.size());
        // The two fields a program does not store come back as fixed values, not as written: 256
        // and 32 for OrvikExp, 22 and 32 for Orvik.
        const bool exp = c.kind == ProgramKind::OrvikExp;
        EXPECT_EQ(read.memoryMb, exp ? 256 : 300);
        EXPECT_EQ(read.order, exp ? 32 : 130);
        EXPECT_EQ(read.windowLog, exp ? 21 : 22);
        EXPECT_EQ(read.scanDepth, exp ? 7 : 32);
        EXPECT_EQ(codecParams, 0x00058000u);
        EXPECT_EQ(codecGroupCount, 3);
    }
    // The program kind and the settings are global, so they are put back for the tests that run
    // after this one.
    programKind = ProgramKind::Orvik;
    resetSettings(settings);
}

TEST(BlockHeaderTest, EngineFieldsNoWriterMakesAreRefused) {
    struct Case {
        ProgramKind kind;
        // Each row has a single field out of range. Memory 4, 1 is 4 * 256 + 1 = 1025, and order
        // byte 255 stands for 255 + 2 = 257.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {ProgramKind::Orvik, {0, 0, 30, 0, 0, 0, 0, 1}},       // memory 0
        {ProgramKind::Orvik, {4, 1, 30, 0, 0, 0, 0, 1}},       // memory 1025
        {ProgramKind::Orvik, {1, 0, 255, 0, 0, 0, 0, 1}},      // order 257
        {ProgramKind::OrvikExp, {19, 32, 0, 0, 0, 0, 1}},      // window below 2^20
        {ProgramKind::OrvikExp, {25, 32, 0, 0, 0, 0, 1}},      // window above 2^24
        {ProgramKind::OrvikExp, {22, 33, 0, 0, 0, 0, 1}},      // scan depth above 32
    };
    for (const Case& c : cases) {
        programKind = c.kind;
        DiskFile file;
        file.createTemp(tempFileRegistry);
        file.write(c.bytes.data(), c.bytes.size());
        file.seek(0);
        EXPECT_THROW(readBlockHeader(file), OrvikError) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    }
    programKind = ProgramKind::Orvik;
}

// Writes members into a new archive in a scratch directory, the way add does.
class BlockLayoutTest : public ::testing::Test {
protected:
    // Members and archives are named relative to the current directory, so each test runs inside
    // its own scratch directory. The old path is saved before the change.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        resetSettings(settings);
    }
    // Runs before dir is destroyed, so the process is out of the scratch directory by then.
    void TearDown() override { std::filesystem::current_path(previous); }

    // Adds one member with the given content; returns the entry as written.
    static ArchiveEntry addMember(ArchiveFile& archive, const char* name, const std::vector<uint8_t>& content) {
        testing_support::writeWholeFile(name, content);
        DiskFile source;
        source.open(name, false, true);
        PagedStore store(source);
        // Leaves its result in the global codec groups, which writeFileBlock then uses; a test
        // that wants fixed groups fills those globals itself instead.
        detectContent(store, uint32_t(content.size()), DetectionSettings{}, settings.codecTable);
        ArchiveEntry entry;
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        entry.attributes = 0x20;
        entry.size = content.size();
        // Writes the entry and its block, and fills in packedSize and crc32 in entry. It therefore
        // has to come before the append, which should record the finished values.
        writeFileBlock(store, archive, entry, blockEngineOf(settings), settings.codecTable);
        archive.appendEntry(entry);
        return entry;
    }

    static std::vector<uint8_t> extractMember(ArchiveFile& archive, const ArchiveEntry& entry) {
        // readFileBlock starts at the archive's current position; dataPos is where the block's own
        // 6-byte header begins.
        archive.file.seek(int64_t(entry.dataPos));
        DiskFile scratch;
        scratch.createTemp(tempFileRegistry);
        PagedStore store(scratch);
        readFileBlock(archive, store, entry);
        std::vector<uint8_t> bytes(size_t(entry.size));
        store.readBlock(bytes.data(), 0, int32_t(bytes.size()));
        return bytes;
    }

    ScratchDir dir;
    std::filesystem::path previous;
};

TEST_F(BlockLayoutTest, BlockKeepsItsEngineParametersAndItsEntry) {
    std::string text;
    while (text.size() < 50000) text += "The quick brown fox jumps over the lazy dog; " + std::to_string(text.size()) + "\n";
    std::vector<uint8_t> content(text.begin(), text.end());
    std::vector<uint8_t> binary(3000);
    // The product is shifted, then cut to a byte: i = 10 gives 100 >> 3 = 12.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * i >> 3);

    settings.memoryMb = 64;
    settings.order = 8;
    ArchiveFile archive;
    archive.createArchive();
    ArchiveEntry first = addMember(archive, "a.txt", content);
    ArchiveEntry second = addMember(archive, "a.bin", binary);  // relative to a.txt
    ArchiveEntry empty = addMember(archive, "b", {});
    // The entry is completed after its block is known, so the writer has to return to the end for
    // the next member to follow.
    int64_t end = archive.file.tell();
    EXPECT_EQ(end, archive.file.size());
    std::string name = archive.name;
    archive.closeArchive();

    EXPECT_EQ(first.crc32, crc32Of(content.data(), content.size()));
    EXPECT_EQ(second.crc32, crc32Of(binary.data(), binary.size()));
    // Even an empty member has a block, whose payload still holds the engine fields, codecParams
    // and the group count.
    EXPECT_GT(empty.packedSize, 0u);

    // Other settings at extraction: the block's own engine values must be the ones used.
    settings.memoryMb = 512;
    settings.order = 4;
    ArchiveFile reader;
    reader.openArchive(name, false);
    ASSERT_EQ(reader.entryCount(), 3);
    // The empty third member is counted above but not extracted.
    for (int i = 0; i < 2; ++i) {
        const ArchiveEntry& entry = reader.entry(i);
        const ArchiveEntry& written = i == 0 ? first : second;
        EXPECT_STREQ(entry.name, written.name);
        EXPECT_EQ(entry.packedSize, written.packedSize);
        EXPECT_EQ(entry.crc32, written.crc32);
        EXPECT_EQ(extractMember(reader, entry), i == 0 ? content : binary);
        // The decoder ends exactly at the end of the block.
        EXPECT_EQ(uint64_t(reader.file.tell()), entry.dataPos + 6 + entry.packedSize);
    }
    reader.closeArchive();
}

// The block as the format lays it out, built here byte by byte: a memory size and an
// order whose bytes cannot be confused, a content word, and two groups of which the first
// is empty, so the second group header follows it directly.
TEST_F(BlockLayoutTest, BlockBytesStandWhereTheFormatPutsThem) {
    std::vector<uint8_t> content(1000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t("ACGT"[(i * 7 + i / 13) % 4]);
    testing_support::writeWholeFile("dna", content);
    DiskFile source;
    source.open("dna", false, true);
    PagedStore store(source);

    settings.memoryMb = 300;  // 0x012C
    settings.order = 130;
    codecParams = 0x00058000;
    // These globals are set by hand in place of detectContent, which makes the group headers
    // predictable.
    codecGroupCount = 2;
    codecGroups[0] = CodecGroup{};
    codecGroups[0].codecId = 0;  // Generic: plain copy of nothing, tag 1
    codecGroups[1] = CodecGroup{};
    codecGroups[1].codecId = 1;  // Dna: plain copy, tag 2
    codecGroups[1].segmentCount = 2;
    // The segments swap the halves of the file: bytes 500 to 999 go into the stream first, then 0
    // to 499. Extraction has to put them back by offset.
    codecGroups[1].segmentOffset[0] = 500;
    codecGroups[1].segmentLength[0] = 500;
    codecGroups[1].segmentOffset[1] = 0;
    codecGroups[1].segmentLength[1] = 500;

    ArchiveFile archive;
    archive.createArchive();
    int64_t entryPosition = archive.file.tell();
    ArchiveEntry entry;
    std::snprintf(entry.name, sizeof entry.name, "dna");
    entry.attributes = 0x20;
    entry.size = content.size();
    writeFileBlock(store, archive, entry, blockEngineOf(settings), settings.codecTable);
    std::vector<uint8_t> bytes = fileBytes(archive.file);
    std::string name = archive.name;
    archive.closeArchive();

    // File entry: kind 3, check 0, length n + 49, common 28 bytes, then the sizes and the CRC.
    const size_t entryLength = 6 + 49 + 3;
    // The 49 is 28 common bytes, two 8-byte sizes, the 4-byte CRC and the name's terminator. So
    // the sizes start at 6 + 28 = 34, the name at 54, and the block at 58 from the entry's start.
    const size_t blockAt = size_t(entryPosition) + entryLength;
    // Ensures that the slices compared below lie inside the file; the expected block start is 46
    // bytes, less than the 52 required here.
    ASSERT_GT(bytes.size(), blockAt + 6 + 8 + 8 + 30);
    // The only member ends the file, so all that follows the 6-byte block header is payload.
    const uint64_t payload = bytes.size() - blockAt - 6;
    std::vector<uint8_t> sizes = {0xE8, 0x03, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) sizes.push_back(uint8_t(payload >> (8 * k)));
    // The CRC is taken over the content in file order, not in the swapped order of the segments.
    append(sizes, le32(crc32Of(content.data(), content.size())));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + entryPosition, bytes.begin() + entryPosition + 6),
              (std::vector<uint8_t>{3, 0, 52, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + entryPosition + 34, bytes.begin() + entryPosition + 54), sizes);
    // The length 4 takes in the terminating zero, which is stored with the name.
    EXPECT_EQ(std::string(bytes.begin() + entryPosition + 54, bytes.begin() + long(blockAt)), std::string("dna", 4));

    std::vector<uint8_t> expected = {8, 170};
    append(expected, le32(uint32_t(payload)));
    append(expected, {0x01, 0x2C, 128, 0x00, 0x80, 0x05, 0x00, 2});
    append(expected, {0, 0});  // empty group: no segments,
    append(expected, le32(0));  // an empty stream,
    append(expected, {1, 1});   // mode 1, the plain copy's tag; no stream bytes
    append(expected, {1, 2});
    append(expected, le32(500));
    append(expected, le32(0));
    append(expected, le32(500));
    append(expected, le32(500));
    // The stream ends at 1000, the sum of both segment lengths.
    append(expected, le32(1000));
    append(expected, {1, 2});  // mode 1, DNA tag
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(blockAt), bytes.begin() + long(blockAt + expected.size())),
              expected);
    EXPECT_EQ(entry.packedSize, payload);

    // Values unlike those written, so extraction can succeed only with what the block stores.
    settings.memoryMb = 16;
    settings.order = 4;
    codecParams = 0;
    ArchiveFile reader;
    reader.openArchive(name, false);
    ASSERT_EQ(reader.entryCount(), 1);
    EXPECT_EQ(extractMember(reader, reader.entry(0)), content);
    EXPECT_EQ(codecParams, 0x00058000u);
    EXPECT_EQ(codecGroupCount, 2);
    EXPECT_EQ(uint64_t(reader.file.tell()), bytes.size());
    reader.closeArchive();
}

TEST_F(BlockLayoutTest, MissingBlockIsReported) {
    ArchiveFile archive;
    archive.createArchive();
    ArchiveEntry entry;
    std::snprintf(entry.name, sizeof entry.name, "lost");
    entry.attributes = 0x20;
    entry.size = 10;
    archive.writeEntry(entry);
    archive.appendEntry(entry);
    ArchiveEntry directory;
    std::snprintf(directory.name, sizeof directory.name, "next");
    directory.attributes = 0x10;
    // With a second entry directly behind the first, the reader meets another chunk where the
    // block should be, not the end of the file.
    archive.writeEntry(directory);
    archive.appendEntry(directory);
    std::string name = archive.name;
    archive.closeArchive();

    ArchiveFile reader;
    reader.openArchive(name, false);
    reader.file.seek(int64_t(reader.entry(0).dataPos));
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    PagedStore store(scratch);
    // Caught by hand because the message is checked as well as the type; returning without an
    // error is a failure too.
    try {
        readFileBlock(reader, store, reader.entry(0));
        ADD_FAILURE() << "no error";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "compressed block not found");
    }
}

}  // namespace
