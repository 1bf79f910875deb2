/*
 * Drives the 32-bit executable codec from end to end. The CodecGroup is the state that ties the
 * steps together: reset fills in its stream modes and tags, encoding cuts the group's segments
 * into 26 streams and records their boundaries in streamEnd, and decoding needs those boundaries
 * to rebuild the bytes. Some tests pass through scratch stores and others through plain buffers.
 * Tags also depend on the global programKind, which a scope guard switches and restores. The last
 * tests damage the streams or the group and expect OrvikError or, for damaged streams, possibly
 * wrong bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/scratch_store.h"
#include "base/temp_file_registry.h"
#include "codecs/codec_table.h"
#include "codecs/exe_codec.h"
#include "exe_test_support.h"
#include "support/test_support.h"

using namespace exe_test;

namespace {

// The table entry is dereferenced directly, so the table must hold a codec under CodecId::Exe.
Codec& exeCodec() { return *codecById(unsigned(CodecId::Exe)); }

// Describes a whole file as one segment from offset 0. The stream fields stay unset here: reset
// and then the encoder must fill them before the group can be used for decoding.
CodecGroup singleSegmentGroup(int32_t length) {
    CodecGroup group;
    group.segmentCount = 1;
    group.segmentOffset[0] = 0;
    group.segmentLength[0] = length;
    group.codecId = uint8_t(ContentType::Executable32);
    return group;
}

// Encodes the group's segments of file through ExeCodec and decodes them into a store that
// starts out filled with fill; returns the first file.size() bytes of that store.
Bytes roundTripThroughStores(const Bytes& file, CodecGroup group, uint8_t fill = 0xEE) {
    ScratchStore source, streams, target;
    (*source).writeBlock(file.data(), 0, int32_t(file.size()));
    // The fill makes errors of placement visible: a gap byte that the decoder overwrites no longer
    // equals fill, and a segment byte it skips still does.
    Bytes background(file.size(), fill);
    (*target).writeBlock(background.data(), 0, int32_t(background.size()));

    Codec& codec = exeCodec();
    codec.reset(group);
    codec.encode(*source, *streams, group);
    // reset runs again on a copy of the finished group before decoding, so the round trip also
    // relies on reset keeping the segments and what the encoder recorded.
    CodecGroup stored = group;
    codec.reset(stored);
    codec.decode(*streams, *target, stored);
    Bytes rebuilt(file.size());
    (*target).readBlock(rebuilt.data(), 0, int32_t(rebuilt.size()));
    return rebuilt;
}

// std::mt19937 yields the same sequence for a seed on every platform, so a failing input can be
// reproduced from count and seed.
Bytes randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// Part of a corpus file: its head, or a slice from its middle.
Bytes corpusSlice(const std::string& name, size_t length, bool middle) {
    Bytes all = testing_support::readWholeFile(testing_support::corpusFile(name));
    // A file no longer than length is returned whole, whatever middle says. With 100 bytes and a
    // length of 40, the middle slice runs from 30 up to 70.
    const size_t start = middle && all.size() > length ? (all.size() - length) / 2 : 0;
    const size_t end = std::min(all.size(), start + length);
    return Bytes(all.begin() + ptrdiff_t(start), all.begin() + ptrdiff_t(end));
}

// Switches the global programKind until the end of the scope, also when an ASSERT leaves the test
// early. The old value is saved in the initializer, before the constructor body overwrites the
// global.
struct ProgramKindScope {
    explicit ProgramKindScope(ProgramKind kind) : saved(programKind) { programKind = kind; }
    ~ProgramKindScope() { programKind = saved; }
    ProgramKind saved;
};

TEST(ExeCodecTest, IdStreamsAndAddresses) {
    Codec& codec = exeCodec();
    EXPECT_EQ(codec.id(), 2);
    EXPECT_EQ(codec.streamCount(), 26);
    EXPECT_TRUE(codec.usesSegmentAddresses());
}

TEST(ExeCodecTest, ResetGivesEveryStreamItsModeAndTag) {
    // Indexed by stream number. The same modes are expected in both programs; just the tags
    // differ.
    const uint8_t modes[26] = {1, 1, 1, 4, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2, 3, 3};
    CodecGroup group;
    // The flags start out nonzero, so the check below shows that reset itself cleared them.
    separatorFlags.fill(7);
    exeCodec().reset(group);
    for (int k = 0; k < 26; ++k) {
        EXPECT_EQ(group.streamMode[k], modes[k]) << k;
        EXPECT_EQ(group.streamTag[k], k == 5 ? 1 : 3) << k;
    }
    EXPECT_TRUE(std::all_of(separatorFlags.begin(), separatorFlags.end(), [](uint8_t f) { return f == 0; }));

    // From here to the end of the test the tags come from the presets by data type: type 0 for
    // stream 5, which carries raw data bytes, and type 2 for the other streams.
    ProgramKindScope exp(ProgramKind::OrvikExp);
    exeCodec().reset(group);
    for (int k = 0; k < 26; ++k) {
        EXPECT_EQ(group.streamMode[k], modes[k]) << k;
        EXPECT_EQ(group.streamTag[k], k == 5 ? presetTagForType(0) : presetTagForType(2)) << k;
    }
}

TEST(ExeCodecTest, StreamEndsLayTheStreamsOutOneAfterAnother) {
    // push ebp; mov ebp, esp; sub esp, 8; a call to the next instruction; leave; ret.
    const Bytes code = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xC9, 0xC3};
    CodecGroup group = singleSegmentGroup(int32_t(code.size()));
    exeCodec().reset(group);
    const Bytes streams = exeCodec().encodeBuffer(code, group);
    // Stream k lies between streamEnd[k] and streamEnd[k + 1], so 26 streams need 27 boundaries.
    // Equal neighbours mean an empty stream.
    EXPECT_EQ(group.streamEnd[0], 0);
    EXPECT_EQ(group.streamEnd[26], int32_t(streams.size()));
    for (int k = 0; k < 26; ++k) EXPECT_LE(group.streamEnd[k], group.streamEnd[k + 1]) << k;
    // Stream 0 first: the unit marker and the opcode of push ebp.
    EXPECT_EQ(streams[0], 63);
    EXPECT_EQ(streams[1], 0x55);
}

TEST(ExeCodecTest, EmptyGroupHasEmptyStreams) {
    CodecGroup group;
    group.segmentCount = 0;
    // data() of an empty vector may be null, so this also passes zero-length blocks to the stores.
    EXPECT_EQ(roundTripThroughStores({}, group), Bytes{});
    exeCodec().reset(group);
    EXPECT_TRUE(exeCodec().encodeBuffer({}, group).empty());
    for (int k = 0; k <= 26; ++k) EXPECT_EQ(group.streamEnd[k], 0);
}

TEST(ExeCodecTest, SeveralSegmentsWithAddressesComeBackInPlace) {
    // Three segments out of file order with gaps between them; the gaps of the target
    // keep what they held.
    Bytes file = randomBytes(3000, 1);
    // The call, the short branch to itself (74 FE) and the near jump have relative targets, so
    // this segment exercises branch coding together with a nonzero segment address.
    const Bytes code = {0x55, 0x8B, 0xEC, 0xE8, 0x10, 0x00, 0x00, 0x00, 0x74, 0xFE, 0xE9, 0x00, 0x01, 0x00, 0x00};
    std::copy(code.begin(), code.end(), file.begin() + 2000);
    CodecGroup group;
    group.segmentCount = 3;
    // The segments cover bytes 2000 to 2699, 100 to 999 and the single byte 1200, which is 1601 of
    // the 3000 bytes.
    const int32_t offsets[] = {2000, 100, 1200}, lengths[] = {700, 900, 1}, addresses[] = {0x1000, 0x3000, 0x5000};
    for (int i = 0; i < 3; ++i) {
        group.segmentOffset[i] = offsets[i];
        group.segmentLength[i] = lengths[i];
        group.segmentAddress[i] = addresses[i];
    }
    // 0xEE matches the default fill of roundTripThroughStores, so the gaps compare equal when the
    // decoder leaves them alone.
    Bytes expected(file.size(), 0xEE);
    for (int i = 0; i < 3; ++i)
        std::copy_n(file.begin() + offsets[i], lengths[i], expected.begin() + offsets[i]);
    EXPECT_EQ(roundTripThroughStores(file, group), expected);
}

TEST(ExeCodecTest, RandomBytesOfAnyLengthRoundTrip) {
    // 15, 16 and 17 lie around the 16-byte boundary that matters to the splitter's filler units.
    // The length also serves as the seed.
    for (size_t length : {1u, 2u, 15u, 16u, 17u, 255u, 4096u, 100000u}) {
        const Bytes bytes = randomBytes(length, unsigned(length));
        EXPECT_EQ(roundTripThroughStores(bytes, singleSegmentGroup(int32_t(length))), bytes) << length;
    }
}

TEST(ExeCodecTest, UnitRunningIntoTheSpareBytesRoundTrips) {
    // Truncated instructions at the very end: an imm32, a disp32 with SIB, a far pointer,
    // a near jump, a prefix, a filler and a zero run.
    const Bytes tails[] = {{0xB8, 0x01}, {0x8B, 0x84, 0x24, 0x01}, {0x9A, 0x11, 0x22}, {0xE9, 0x05},
                           {0x66}, {0x0F}, {0x8D, 0xB4, 0x26}, {0x00, 0x00, 0x00}};
    for (const Bytes& tail : tails) {
        // With no lead the cut instruction stands alone. A lead of 13 before a three-byte tail, or
        // 14 before a two-byte one, makes the input end exactly at offset 16.
        for (size_t lead : {0u, 13u, 14u}) {
            const Bytes bytes = concat({repeat(0x40, lead), tail});
            EXPECT_EQ(roundTripThroughStores(bytes, singleSegmentGroup(int32_t(bytes.size()))), bytes)
                << lead << " + " << tail.size();
        }
    }
}

TEST(ExeCodecTest, LongDataBlocksRoundTrip) {
    // 100 KB of letters in code are data; the block is cut at 65279 bytes.
    std::mt19937 random(5);
    Bytes letters(100000);
    for (uint8_t& b : letters) b = uint8_t('a' + random() % 26);
    const Bytes code = randomBytes(2000, 6);
    const Bytes bytes = concat({code, letters, code});
    CodecGroup group = singleSegmentGroup(int32_t(bytes.size()));
    exeCodec().reset(group);
    const Bytes streams = exeCodec().encodeBuffer(bytes, group);
    // Stream 6 holds the data block headers: the unit marker, then the block length less one, high
    // byte first.
    const Bytes headers(streams.begin() + group.streamEnd[6], streams.begin() + group.streamEnd[7]);
    // 100000 letters exceed one block, so at least two headers of three bytes each are due.
    ASSERT_GE(headers.size(), 6u);
    const Bytes longest = {63, 0xFE, 0xFE};
    EXPECT_NE(std::search(headers.begin(), headers.end(), longest.begin(), longest.end()), headers.end());
    Bytes rebuilt(bytes.size());
    exeCodec().decodeBuffer(streams, rebuilt, group);
    EXPECT_EQ(rebuilt, bytes);
}

// Text, audio and images are here on purpose beside the executables: the codec must give back
// whatever it is handed, even when the group calls it code.
const char* const corpusFiles[] = {
    "pe32-nsisdl.dll", "pe32-stub.exe", "elf32-grub-normal.mod", "grub-kernel.img", "binary-x64-libz.so",
    "english-fortunes.txt", "english-kjv-pentateuch.txt", "russian-cp1251.txt", "russian-cp866.txt",
    "russian-koi8-r.txt", "audio-mono16.wav", "audio-stereo8.wav", "dna-lambda.fa", "image-rgb.ppm",
    "source-tree/bits/stl_algo.h",
};

TEST(ExeCodecTest, CorpusSlicesRoundTripInBothPrograms) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    for (const char* name : corpusFiles) {
        for (bool middle : {false, true}) {
            const Bytes bytes = corpusSlice(name, 48 * 1024, middle);
            CodecGroup group = singleSegmentGroup(int32_t(bytes.size()));
            EXPECT_EQ(roundTripThroughStores(bytes, group), bytes) << name << (middle ? " middle" : " head");

            // The guard ends with each pass of the inner loop, so the next slice again starts
            // under the previous program kind.
            ProgramKindScope exp(ProgramKind::OrvikExp);
            // roundTripThroughStores took the group by value, so this one has not been reset yet,
            // and its tags must be set under the new program kind.
            exeCodec().reset(group);
            const Bytes streams = exeCodec().encodeBuffer(bytes, group);
            Bytes rebuilt(bytes.size());
            exeCodec().decodeBuffer(streams, rebuilt, group);
            EXPECT_EQ(rebuilt, bytes) << name << " in orvik-exp";
        }
    }
}

TEST(ExeCodecTest, OrvikExpStartsUnitsWith143) {
    ProgramKindScope exp(ProgramKind::OrvikExp);
    const Bytes code = {0x66, 0x40, 0x9F};
    CodecGroup group = singleSegmentGroup(int32_t(code.size()));
    exeCodec().reset(group);
    const Bytes streams = exeCodec().encodeBuffer(code, group);
    EXPECT_EQ(Bytes(streams.begin(), streams.begin() + group.streamEnd[1]), (Bytes{143, 0x66, 143, 0x40, 143, 159}));
    // 159 in stream 0 is both the LAHF opcode and the sign of a data block. The header tells them
    // apart: 255 means LAHF, while a block's high byte reaches at most 0xFE.
    EXPECT_EQ(Bytes(streams.begin() + group.streamEnd[6], streams.begin() + group.streamEnd[7]), (Bytes{143, 255}));
}

// Streams of a code slice with one kind of damage; decode must end with an error or with
// wrong bytes, and never touch memory outside its buffers (the suite also runs under
// AddressSanitizer).
TEST(ExeCodecTest, DamagedStreamsEndWithAnErrorOrWrongBytes) {
    // Real code when the corpus is at hand. Random bytes make few whole instructions, so
    // less of the streams is checked while decoding and fewer damages end with an error.
    const bool realCode = testing_support::haveCorpus();
    const Bytes code = realCode ? corpusSlice("pe32-nsisdl.dll", 12 * 1024, true) : randomBytes(12 * 1024, 9);
    CodecGroup group = singleSegmentGroup(int32_t(code.size()));
    exeCodec().reset(group);
    const Bytes streams = exeCodec().encodeBuffer(code, group);

    std::mt19937 random(20261222);
    // A round that still gives the right bytes counts in neither.
    int errors = 0, wrong = 0;
    for (int round = 0; round < 600; ++round) {
        Bytes damaged = streams;
        CodecGroup stored = group;
        switch (round % 3) {
        case 0:  // flipped bits
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= uint8_t(1 << (random() % 8));
            break;
        case 1: {  // one stream cut short
            const int k = int(random() % 26);
            const int32_t length = stored.streamEnd[k + 1] - stored.streamEnd[k];
            // An empty stream cannot be cut: cut stays 0 and the round decodes undamaged streams.
            // Otherwise 1 to length bytes go.
            const int32_t cut = length > 0 ? 1 + int32_t(random() % uint32_t(length)) : 0;
            // The boundaries move first, so streamEnd[k + 1] is already the new end when the bytes
            // are erased. For a stream from 10 to 30 and a cut of 5, the end becomes 25 and bytes
            // 25 to 29 disappear.
            for (int j = k + 1; j <= 26; ++j) stored.streamEnd[j] -= cut;
            damaged.erase(damaged.begin() + stored.streamEnd[k + 1], damaged.begin() + stored.streamEnd[k + 1] + cut);
            break;
        }
        default: {  // a boundary moved
            // The first and last boundaries stay put. An inner one shifts by -32 to 31 bytes,
            // which can carry it past its neighbour.
            const int k = 1 + int(random() % 25);
            stored.streamEnd[k] += int32_t(random() % 64) - 32;
            break;
        }
        }
        Bytes rebuilt(code.size());
        // Just OrvikError counts as a proper refusal; an exception of another type escapes and
        // fails the test.
        try {
            exeCodec().decodeBuffer(damaged, rebuilt, stored);
            wrong += rebuilt != code;
        } catch (const OrvikError&) {
            ++errors;
        }
    }
    // At least half of the 600 rounds must be refused with real code, and a quarter with random
    // bytes.
    EXPECT_GT(errors, realCode ? 300 : 150);
    RecordProperty("errors", errors);
    RecordProperty("wrong", wrong);
}

TEST(ExeCodecTest, DamagedGroupHeadersEndWithAnError) {
    const Bytes code = randomBytes(4096, 10);
    CodecGroup group = singleSegmentGroup(int32_t(code.size()));
    exeCodec().reset(group);
    const Bytes streams = exeCodec().encodeBuffer(code, group);
    Bytes rebuilt(code.size());

    CodecGroup tooLong = group;
    // The group claims 2147483647 bytes for a target of 8. Adding even 1 to this length in int32_t
    // would overflow.
    tooLong.segmentLength[0] = INT32_MAX;
    Bytes target(8);
    EXPECT_THROW(exeCodec().decodeBuffer(streams, target, tooLong), OrvikError);

    CodecGroup outside = group;
    // The segment would now cover bytes 100 to 4195 of a 4096-byte target.
    outside.segmentOffset[0] = 100;
    EXPECT_THROW(exeCodec().decodeBuffer(streams, rebuilt, outside), OrvikError);

    CodecGroup descending = group;
    // Boundaries 3 and 4 enclose stream 3, which gets a length of -1.
    descending.streamEnd[3] = descending.streamEnd[4] + 1;
    EXPECT_THROW(exeCodec().decodeBuffer(streams, rebuilt, descending), OrvikError);

    CodecGroup pastTheStreams = group;
    // The last stream now ends one byte past the buffer.
    pastTheStreams.streamEnd[26] += 1;
    EXPECT_THROW(exeCodec().decodeBuffer(streams, rebuilt, pastTheStreams), OrvikError);

    // A longer group than the streams can hold is refused before anything is allocated.
    CodecGroup huge = group;
    huge.segmentLength[0] = 1 << 30;
    EXPECT_THROW(decodeExecutable(orvikExeVariant, {}, huge.segmentLength[0]), OrvikError);
}

}  // namespace
