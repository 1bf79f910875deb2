// TextCodec end to end: round trips of the corpus texts in their code pages under the
// rules of both programs, the stream layout, and damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "codecs/text_codec.h"
#include "codecs/text_header.h"
#include "support/test_support.h"

namespace {

using testing_support::corpusFile;
using testing_support::haveCorpus;
using testing_support::readWholeFile;

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The offset is clamped first, so the subtraction for the length cannot wrap; a short corpus file
// gives a shorter or empty slice instead of an error.
std::vector<uint8_t> corpusSlice(const std::string& name, size_t offset, size_t length) {
    std::vector<uint8_t> all = readWholeFile(corpusFile(name));
    offset = std::min(offset, all.size());
    length = std::min(length, all.size() - offset);
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + length);
}

// One segment that covers the whole text, with its offset left as the group's default.
CodecGroup wholeGroup(size_t length) {
    CodecGroup g;
    g.segmentCount = 1;
    g.segmentLength[0] = int32_t(length);
    return g;
}

// The header is the last stream: it lies between streamEnd[2] and streamEnd[3], after the packed
// text and the line-end flags. The group must already hold the stream ends that encoding wrote.
TextHeader headerOf(const std::vector<uint8_t>& streams, const CodecGroup& g) {
    return readTextHeader(std::span(streams).subspan(g.streamEnd[2], g.streamEnd[3] - g.streamEnd[2]));
}

// The code page numbers select CP1251 (0), CP866 (1) and KOI8-R (2); the English texts use page 0.
struct CorpusCase {
    const char* file;
    unsigned codePage;
};
const CorpusCase corpusCases[] = {
    {"english-fortunes.txt", 0},
    {"english-kjv-pentateuch.txt", 0},
    {"russian-cp1251.txt", 0},
    {"russian-cp866.txt", 1},
    {"russian-koi8-r.txt", 2},
};

TEST(TextCodec, CorpusSlicesRoundTripUnderBothRuleSets) {
    if (!haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    int withLineEndStage = 0;
    for (const CorpusCase& c : corpusCases) {
        std::vector<uint8_t> text = corpusSlice(c.file, 10000, 96 * 1024);
        for (bool exp : {false, true}) {
            TextCodingOptions options{c.codePage, true, exp};
            CodecGroup g = wholeGroup(text.size());
            std::vector<uint8_t> streams = encodeTextStreams(text, options, g);
            TextHeader h = headerOf(streams, g);
            // The fortune files indent their signatures, which keeps their line ends.
            if (h.eolnMode != EolnMode::Off) ++withLineEndStage;
            // The two have to agree in both directions: a kept line end needs no flags, and a
            // running line-end stage must leave some.
            EXPECT_EQ(h.eolnMode == EolnMode::Off, g.streamEnd[2] == g.streamEnd[1]) << c.file;
            EXPECT_GT(h.trigramCount(), 0) << c.file;
            EXPECT_EQ(decodeTextStreams(streams, g, options, text.size()), text) << c.file << " " << exp;
        }
    }
    // Without this the test could pass with the line-end stage switched off for every text.
    EXPECT_GT(withLineEndStage, 0);
}

TEST(TextCodec, KeptLineEndsGiveAnEmptyFlagStreamAndAShortHeader) {
    // At 28 bytes the text is far below the 1,000 that the line-end stage asks for, so its mixed
    // line ends stay in the text.
    std::string small = "Short text.\r\nOnly two lines\n";
    TextCodingOptions options{0, true, false};
    CodecGroup g = wholeGroup(small.size());
    std::vector<uint8_t> streams = encodeTextStreams(bytes(small), options, g);
    EXPECT_EQ(takeTextCodecNotice(), "eoln coder DISABLED\n");
    EXPECT_EQ(g.streamEnd[1], g.streamEnd[2]);
    // One mode byte, two lengths of four bytes, one byte of n-gram counts and the four-byte packed
    // length: 1 + 4 + 4 + 1 + 4.
    EXPECT_EQ(g.streamEnd[3] - g.streamEnd[2], 14);
    TextHeader h = headerOf(streams, g);
    EXPECT_EQ(h.eolnMode, EolnMode::Off);
    EXPECT_EQ(h.ngramCounts, 0);
    EXPECT_EQ(int32_t(h.packedLength), g.streamEnd[1]);
    EXPECT_EQ(decodeTextStreams(streams, g, options, small.size()), bytes(small));
}

TEST(TextCodec, LineEndStageOnCodesFlagsAndEighteenByteHeader) {
    std::string s;
    // Each line has five spaces to one line end, which is above the 3.75 the line-end stage
    // requires.
    for (int i = 0; s.size() < 5000; ++i) s += "Line " + std::to_string(i) + " of some words here.\r\n";
    // A lone LF in a CR LF text: too rare to change the chosen mode, but it has to survive as
    // itself because the flags stand only for CR LF pairs.
    s += "odd last line\n";
    TextCodingOptions options{0, true, false};
    CodecGroup g = wholeGroup(s.size());
    std::vector<uint8_t> streams = encodeTextStreams(bytes(s), options, g);
    EXPECT_EQ(takeTextCodecNotice(), "");
    // The line-end stage adds its own four-byte length to the 14 bytes of the short header.
    EXPECT_EQ(g.streamEnd[3] - g.streamEnd[2], 18);
    EXPECT_EQ(headerOf(streams, g).eolnMode, EolnMode::CrLf);
    EXPECT_EQ(decodeTextStreams(streams, g, options, s.size()), bytes(s));
}

TEST(TextCodec, EdgeTextsRoundTrip) {
    // Texts that end inside a stage's special case: nothing at all, a single capital, a run of
    // capitals with no letter after it, and punctuation or line ends as the last byte.
    const std::string cases[] = {"", "a", ".", "A", "AB", "\n", "x.\n", "NASA.", " ", "\r\n\r\n"};
    for (const std::string& c : cases)
        for (bool exp : {false, true}) {
            TextCodingOptions options{0, true, exp};
            CodecGroup g = wholeGroup(c.size());
            std::vector<uint8_t> streams = encodeTextStreams(bytes(c), options, g);
            EXPECT_EQ(decodeTextStreams(streams, g, options, c.size()), bytes(c)) << c;
        }
}

// The codec over paged stores, as orvik runs it: the streams are those of the memory
// path byte for byte, and the segments come back in place.
class StoreCoding {
public:
    // Writes the source straight to its temporary file, so that encode can open a paged store over
    // finished contents.
    explicit StoreCoding(const std::vector<uint8_t>& file) {
        for (DiskFile* f : {&sourceFile, &streamFile, &targetFile}) f->createTemp(tempFileRegistry);
        sourceFile.write(file.data(), file.size());
    }
    std::vector<uint8_t> encode(CodecGroup& g) {
        PagedStore source(sourceFile), streams(streamFile);
        textCodec.encode(source, streams, g);
        // Pages written through the store may still be in memory, and readAll goes to the file
        // directly, so they have to be flushed first.
        streams.flushAll();
        return readAll(streamFile, size_t(g.streamEnd[3]));
    }
    std::vector<uint8_t> decode(const std::vector<uint8_t>& streams, CodecGroup& g, size_t fileSize) {
        // Rewrites the stream file from its start. The target file is not cleared, so a second
        // decode on the same object writes over the result of the first.
        streamFile.seek(0);
        streamFile.write(streams.data(), streams.size());
        PagedStore in(streamFile), target(targetFile);
        textCodec.decode(in, target, g);
        target.flushAll();
        return readAll(targetFile, fileSize);
    }

private:
    // The bytes a file holds up to size; what it does not reach reads as 0.
    static std::vector<uint8_t> readAll(DiskFile& f, size_t size) {
        // Zero filled because readSome may deliver fewer bytes than asked for when the file is
        // shorter.
        std::vector<uint8_t> bytes(size, 0);
        f.seek(0);
        f.readSome(bytes.data(), size);
        return bytes;
    }
    DiskFile sourceFile, streamFile, targetFile;
};

TEST(TextCodec, PagedStoresGiveTheSameStreamsAndRestoreTheSegments) {
    if (!haveCorpus()) GTEST_SKIP() << "corpus not found";
    std::vector<uint8_t> file = corpusSlice("english-kjv-pentateuch.txt", 0, 70000);
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> segments;  // offset, length
        bool throughScratchStores;
    };
    const Case cases[] = {
        {"one segment, in memory", {{5000, 60000}}, false},
        {"one segment, scratch stores", {{5000, 60000}}, true},
        {"two segments out of order, in memory", {{35000, 35000}, {0, 35000}}, false},
        {"two segments out of order, scratch stores", {{35000, 35000}, {0, 35000}}, true},
    };
    codecParams = 0;
    const int64_t savedLimit = textMemoryLimit;
    for (const Case& c : cases) {
        // A limit of 0 lets no text count as small enough for memory, which forces the path
        // through scratch stores. The limit is global and is put back after the loop.
        textMemoryLimit = c.throughScratchStores ? 0 : savedLimit;
        CodecGroup g;
        g.segmentCount = uint8_t(c.segments.size());
        // logical is the text the codec sees, the segments joined in group order; expected is the
        // file with zeros wherever no segment lies.
        std::vector<uint8_t> logical, expected(file.size(), 0);
        for (size_t i = 0; i < c.segments.size(); ++i) {
            auto [offset, length] = c.segments[i];
            g.segmentOffset[i] = offset;
            g.segmentLength[i] = length;
            logical.insert(logical.end(), file.begin() + offset, file.begin() + offset + length);
            std::copy_n(file.begin() + offset, length, expected.begin() + offset);
        }
        textCodec.reset(g);
        StoreCoding coding(file);
        std::vector<uint8_t> streams = coding.encode(g);
        // A copy, because encodeTextStreams writes stream ends into its group and these are
        // compared with the ones from the paged run.
        CodecGroup memoryGroup = g;
        EXPECT_EQ(streams, encodeTextStreams(logical, currentTextOptions(), memoryGroup)) << c.name;
        EXPECT_EQ(std::vector<int32_t>(g.streamEnd, g.streamEnd + 4),
                  std::vector<int32_t>(memoryGroup.streamEnd, memoryGroup.streamEnd + 4));
        EXPECT_EQ(coding.decode(streams, g, file.size()), expected) << c.name;

        // Damage on this path ends in an error too, or leaves the target the right size.
        std::mt19937 random(99);
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> damaged = streams;
            for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] ^= uint8_t(1 << (random() % 8));
            // The decoded bytes are ignored. Only OrvikError is caught, so an exception of another
            // type fails the test.
            try {
                coding.decode(damaged, g, file.size());
            } catch (const OrvikError&) {
            }
        }
    }
    textMemoryLimit = savedLimit;
}

TEST(TextCodec, ResetGivesTheStreamModesAndSeparatorFlags) {
    CodecGroup g;
    textCodec.reset(g);
    EXPECT_EQ(g.streamMode[0], 1);
    EXPECT_EQ(g.streamMode[1], 0);
    EXPECT_EQ(g.streamMode[2], 0);
    for (int b = 0; b < 256; ++b) {
        // Exactly these six bytes are separators. 'A' is among them as the escape that the
        // capitals stage puts before a single capital.
        bool separator = b == 9 || b == 10 || b == 13 || b == '(' || b == '>' || b == 'A';
        EXPECT_EQ(separatorFlags[b], separator ? 1 : 0) << b;
    }
}

TEST(TextCodec, UnknownCodePageFails) {
    TextCodec codec;
    // Page 3 is one past the last known page; the text codec takes its page number from this part
    // of codecParams.
    codecParams = 3u << 14;
    std::vector<uint8_t> file = bytes("some text");
    CodecGroup g = wholeGroup(file.size());
    try {
        codec.encodeBuffer(file, g);
        FAIL() << "code page 3 accepted";
    } catch (const OrvikError& e) {
        EXPECT_STREQ(e.what(), "unknown codepage for text compression");
    }
    // codecParams is global, so it goes back to 0 and later tests get page 0 again.
    codecParams = 0;
}

// Flips, overwrites and cuts of a valid set of streams: decoding either fails with an
// error or yields exactly the text length, and never touches memory outside its buffers.
TEST(TextCodec, DamagedStreamsEndWithAnErrorOrExactLength) {
    std::string s;
    for (int i = 0; s.size() < 6000; ++i) s += "The Line " + std::to_string(i) + " of WORDS, here and there.\n";
    TextCodingOptions options{0, true, false};
    CodecGroup good = wholeGroup(s.size());
    const std::vector<uint8_t> streams = encodeTextStreams(bytes(s), options, good);
    std::mt19937 random(12345);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> damaged = streams;
        CodecGroup g = good;
        // Each kind of damage gets 100 of the 400 rounds.
        switch (round % 4) {
        case 0:  // a few random bit flips anywhere
            for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] ^= uint8_t(1 << (random() % 8));
            break;
        case 1:  // a flipped header byte
            // The text uses the line-end stage, so its header has 18 bytes. The mask is between 1
            // and 255, never 0, so the byte is sure to change.
            damaged[g.streamEnd[2] + random() % 18] ^= uint8_t(1 + random() % 255);
            break;
        case 2:  // the streams cut short
            // The new size is below the old one, so at least one byte is lost and the result can
            // be empty.
            damaged.resize(random() % damaged.size());
            // Clamped from the last end down, each against the one after it, so the ends stay in
            // order and inside the shortened data. The decoder then has to notice the missing
            // bytes and not merely a bad range.
            g.streamEnd[3] = std::min<int32_t>(g.streamEnd[3], int32_t(damaged.size()));
            g.streamEnd[2] = std::min(g.streamEnd[2], g.streamEnd[3]);
            g.streamEnd[1] = std::min(g.streamEnd[1], g.streamEnd[2]);
            break;
        default:  // a random stream end
            // Picks one of ends 1 to 3 and a value up to nine past the data, so the end can fall
            // out of order or out of range.
            g.streamEnd[1 + random() % 3] = int32_t(random() % (damaged.size() + 10));
            break;
        }
        try {
            std::vector<uint8_t> out = decodeTextStreams(damaged, g, options, s.size());
            // A flipped letter can still decode cleanly to a wrong text, so only the length can be
            // relied on here.
            EXPECT_EQ(out.size(), s.size());
        } catch (const OrvikError&) {
            ++failures;
        }
    }
    // More than 100 failures cannot come from one kind of damage alone, since each kind has 100
    // rounds.
    EXPECT_GT(failures, 100);
}

}  // namespace
