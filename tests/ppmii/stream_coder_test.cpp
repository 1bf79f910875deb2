// The five stream modes: every stream comes back exactly, the decoder stops where the
// encoder ended, stored streams are the bytes themselves, and the progress line is ticked
// once per modelled byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "ppmii/context_model.h"
#include "ppmii/stream_coder.h"
#include "support/test_support.h"

namespace {

using namespace ppmii;

constexpr int kMemoryMb = 16;
constexpr int kBlockOrder = 8;

// One engine for the whole test program, reused for every stream.
ContextModel& engine() {
    static const std::unique_ptr<ContextModel> model = std::make_unique<ContextModel>();
    return *model;
}

StreamSettings settingsFor(uint8_t mode) { return {mode, kBlockOrder, kMemoryMb, separatorFlags.data()}; }

std::vector<uint8_t> textSample(size_t size) {
    const std::string words = "In the beginning (A) was the Word,\tand the Word was <b>with</b> God.\r\n";
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) bytes.push_back(uint8_t(words[bytes.size() % words.size()]));
    return bytes;
}

std::vector<uint8_t> fileBytes(DiskFile& file) {
    std::vector<uint8_t> bytes(size_t(file.size()));
    file.seek(0);
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    return bytes;
}

// Records whose first bytes exercise every length rule of modes 3 and 4.
std::vector<uint8_t> recordSample(size_t size) {
    std::vector<uint8_t> bytes;
    uint32_t x = 12345;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        bytes.push_back(uint8_t((x >> 16) % 5 == 0 ? (x >> 8) % 40 : 0x40 + (x >> 8) % 32));
    }
    return bytes;
}

class StreamCoderTest : public ::testing::Test {
protected:
    void SetUp() override { setSeparatorFlags(1); }

    struct Coded {
        std::vector<uint8_t> decoded;
        int64_t archiveLength = 0;
        int64_t endAfterDecoding = 0;
        int64_t encodeTicks = 0;
        int64_t decodeTicks = 0;
    };

    // Encodes bytes at offset start of a store, followed in the archive by a trailer that
    // must stay unread; decodes them back at the same offset of a fresh store.
    static Coded roundTrip(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t start = 100) {
        Coded coded;
        DiskFile archive;
        archive.createTemp(tempFileRegistry);
        {
            DiskFile sourceFile;
            sourceFile.createTemp(tempFileRegistry);
            PagedStore source(sourceFile);
            source.writeBlock(bytes.data(), start, int32_t(bytes.size()));
            ProgressBar progress(int64_t(bytes.size()), 1, 1, nullptr);
            encodeStream(engine(), source, start, int32_t(bytes.size()), settingsFor(mode), archive, progress);
            coded.encodeTicks = progress.ticks;
            coded.archiveLength = archive.tell();
            archive.write("TRAILER", 7);
        }
        archive.seek(0);
        DiskFile targetFile;
        targetFile.createTemp(tempFileRegistry);
        PagedStore target(targetFile);
        ProgressBar progress(int64_t(bytes.size()), 1, 1, nullptr);
        decodeStream(engine(), target, start, int32_t(bytes.size()), settingsFor(mode), archive, progress);
        coded.decodeTicks = progress.ticks;
        coded.endAfterDecoding = archive.tell();
        coded.decoded.resize(bytes.size());
        target.readBlock(coded.decoded.data(), start, int32_t(bytes.size()));
        return coded;
    }
};

TEST_F(StreamCoderTest, EveryModeRoundTrips) {
    struct Case {
        uint8_t mode;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, textSample(70000)},  // crosses page boundaries of the stores
        {7, textSample(3000)},   // unknown modes code as mode 1
        {2, recordSample(4000)},
        {2, recordSample(4003)},  // last record cut short
        {3, recordSample(5000)},
        {4, recordSample(5000)},
        {4, recordSample(7)},
        {1, std::vector<uint8_t>(1, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.bytes.size()) + " bytes");
        Coded coded = roundTrip(c.bytes, c.mode);
        EXPECT_EQ(coded.decoded, c.bytes);
        EXPECT_EQ(coded.endAfterDecoding, coded.archiveLength);
        EXPECT_EQ(coded.encodeTicks, int64_t(c.bytes.size()));
        EXPECT_EQ(coded.decodeTicks, int64_t(c.bytes.size()));
        EXPECT_LT(coded.archiveLength, int64_t(c.bytes.size()) + 16);
    }
}

TEST_F(StreamCoderTest, VirtualSpacesFollowTheSeparatorTable) {
    std::vector<uint8_t> text = textSample(20000);
    setSeparatorFlags(0);
    Coded plain = roundTrip(text, 1);
    setSeparatorFlags(1);
    Coded spaced = roundTrip(text, 1);
    EXPECT_EQ(plain.decoded, text);
    EXPECT_EQ(spaced.decoded, text);
    // The virtual spaces change what the model sees, so the two codings differ.
    EXPECT_NE(plain.archiveLength, spaced.archiveLength);
}

TEST_F(StreamCoderTest, StoredStreamIsTheBytesThemselves) {
    std::vector<uint8_t> bytes = recordSample(40000);
    Coded coded = roundTrip(bytes, 0, 32000);
    EXPECT_EQ(coded.decoded, bytes);
    EXPECT_EQ(coded.archiveLength, int64_t(bytes.size()));
    EXPECT_EQ(coded.encodeTicks, 0);
}

TEST_F(StreamCoderTest, EmptyStreamWritesNothing) {
    for (uint8_t mode : {0, 1, 2, 3, 4}) {
        Coded coded = roundTrip({}, mode);
        EXPECT_EQ(coded.archiveLength, 0) << "mode " << int(mode);
        EXPECT_EQ(coded.endAfterDecoding, 0) << "mode " << int(mode);
    }
}

// What each mode feeds the model, written out from the mode table: the model order, and
// where the virtual symbol stands (after a separator byte in mode 1, before every record
// otherwise). A round trip cannot see this, because both sides would share a mistake.
TEST_F(StreamCoderTest, ModesFeedTheModelInTheOrderOfTheFormat) {
    struct Case {
        uint8_t mode;
        int order;          // 0: the block's order
        int virtualSymbol;  // walked after a flagged byte (mode 1) or before each record
        int (*recordLength)(uint8_t first);  // nullptr: single bytes
    } cases[] = {
        {1, 0, 0x20, nullptr},
        {9, 0, 0x20, nullptr},
        {2, 0, 0x3F, [](uint8_t) { return 4; }},
        {3, 5, 0x3F, [](uint8_t first) { return first >= 1 && first <= 31 ? 8 : 1; }},
        {4, 7, 0x40, [](uint8_t first) { return first < 0x50 ? 6 : 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        std::vector<uint8_t> bytes = c.recordLength == nullptr ? textSample(3000) : recordSample(3000);
        DiskFile reference;
        reference.createTemp(tempFileRegistry);
        engine().start(c.order != 0 ? c.order : kBlockOrder, kMemoryMb, true);
        engine().coder.bind(reference);
        for (size_t i = 0; i < bytes.size();) {
            if (c.recordLength == nullptr) {
                engine().encodeSymbol(bytes[i]);
                if (separatorFlags[bytes[i]]) engine().walkVirtualSymbol(c.virtualSymbol);
                ++i;
                continue;
            }
            engine().walkVirtualSymbol(c.virtualSymbol);
            size_t end = std::min(bytes.size(), i + size_t(c.recordLength(bytes[i])));
            for (; i < end; ++i) engine().encodeSymbol(bytes[i]);
        }
        engine().coder.finishEncoding();

        DiskFile sourceFile;
        sourceFile.createTemp(tempFileRegistry);
        PagedStore source(sourceFile);
        source.writeBlock(bytes.data(), 0, int32_t(bytes.size()));
        DiskFile coded;
        coded.createTemp(tempFileRegistry);
        ProgressBar progress(int64_t(bytes.size()), 1, 1, nullptr);
        encodeStream(engine(), source, 0, int32_t(bytes.size()), settingsFor(c.mode), coded, progress);
        EXPECT_EQ(fileBytes(coded), fileBytes(reference));
    }
}

TEST(StreamModeRuleTest, RecordLengths) {
    struct Case {
        uint8_t mode, first;
        int length;
    } cases[] = {
        {2, 0, 4}, {2, 0xFF, 4}, {3, 0, 1},  {3, 1, 8},     {3, 31, 8},
        {3, 32, 1}, {3, 0xFF, 1}, {4, 0x4F, 6}, {4, 0x50, 16}, {4, 0, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordLength(c.mode, c.first), c.length) << "mode " << int(c.mode) << " first " << int(c.first);
    EXPECT_FALSE(streamModeRule(0).modelled);
    EXPECT_EQ(streamModeRule(3).order, 5);
    EXPECT_EQ(streamModeRule(4).order, 7);
    EXPECT_EQ(streamModeRule(4).virtualSymbol, 0x40);
    EXPECT_EQ(streamModeRule(2).virtualSymbol, 0x3F);
    EXPECT_EQ(streamModeRule(9).virtualSymbol, 0x20);
}

}  // namespace
