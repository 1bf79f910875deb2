/*
 * Feeds built and corpus files to content detection and checks the message, the groups and the
 * table edits that come out. Detection leaves its results in globals (codecGroups,
 * codecGroupCount, codecParams and, for waves, audioFormat), so they must be read or copied before
 * the next detection overwrites them. The global programKind selects between the rules of the two
 * programs, and tests that change it put Orvik back. The helpers at the top write file headers
 * field by field and fill the rest with reproducible patterns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/program_kind.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "codecs/detect_interleave.h"
#include "codecs/scratch_store.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each call starts from a fresh table, so a packer mark found in one file cannot affect the next.
// The edited table is dropped on return; tests that look at it call detectContentInMemory
// themselves.
std::string detect(const Bytes& file, DetectionSettings settings = {}) {
    CodecTable table = initialCodecTable();
    return detectContentInMemory(file, settings, table);
}

// After detection a group's codecId field carries its content class, hence the cast. The result
// means something only once a detection has produced a group.
ContentType firstType() { return ContentType(codecGroups[0].codecId); }

// Little-endian store that grows the buffer with zeros when needed, so headers can be written in
// any order and gaps read as zero.
void put16(Bytes& b, size_t at, unsigned v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v) {
    // Low half first, which together with put16 gives little-endian order for all four bytes.
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Writes the characters without a terminating zero, so the bytes after a mark keep whatever the
// file already holds.
void putText(Bytes& b, size_t at, const char* text) {
    size_t len = std::strlen(text);
    if (b.size() < at + len) b.resize(at + len);
    std::memcpy(b.data() + at, text, len);
}

Bytes corpusHead(const char* name, size_t limit) {
    std::ifstream in(testing_support::corpusFile(name), std::ios::binary);
    Bytes bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(limit));
    // A file shorter than the limit would otherwise keep a tail of zeros that is not part of it.
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Lines of English words, long enough to pass the text scores.
Bytes englishText(size_t size) {
    const std::string line = "The quick brown fox jumps over the lazy dog, 1234 times.\r\n";
    Bytes text;
    while (text.size() < size) text.insert(text.end(), line.begin(), line.end());
    text.resize(size);
    return text;
}

Bytes dnaLines(size_t lineLength, size_t lines) {
    const char letters[] = "ACGT";
    Bytes bytes;
    uint32_t x = 12345;
    for (size_t l = 0; l < lines; ++l) {
        for (size_t i = 0; i < lineLength; ++i) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 and 17 because the lowest bits of such a generator repeat after a few
            // steps. The fixed start value gives the same letters on each run.
            bytes.push_back(uint8_t(letters[(x >> 16) & 3]));
        }
        bytes.push_back('\n');
    }
    return bytes;
}

// The section header fields the tests vary. No size is kept: peImage leaves that header field
// zero, and the expected segment lengths follow from where the next section starts.
struct Section {
    uint32_t rawPointer;
    uint32_t virtualAddress;
    bool code;
};

// An MZ stub pointing at a PE header at 128 with the section table at 376; the file is
// filled with fill(position) up to length.
template <class Fill>
Bytes peImage(const std::vector<Section>& sections, uint32_t length, Fill fill) {
    Bytes b(length);
    for (uint32_t i = 0; i < length; ++i) b[i] = fill(i);
    // Clears the header area after the fill, so pattern bytes cannot pass for header values. The
    // minimum protects files that end before the section table does.
    std::memset(b.data(), 0, std::min<size_t>(length, 376 + 40 * sections.size()));
    putText(b, 0, "MZ");
    // Offset 60 of an MZ file holds the position of the PE header. The section count sits 6 bytes
    // into that header, at 134.
    put32(b, 60, 128);
    putText(b, 128, "PE");
    put16(b, 134, unsigned(sections.size()));
    for (size_t s = 0; s < sections.size(); ++s) {
        // Section headers are 40 bytes each. Within one, the virtual address is at 12, the raw
        // data pointer at 20 and the flags at 36.
        size_t entry = 376 + 40 * s;
        put32(b, entry + 12, sections[s].virtualAddress);
        put32(b, entry + 20, sections[s].rawPointer);
        // The first value marks code that can be read and executed, the second initialized data
        // that can only be read.
        put32(b, entry + 36, sections[s].code ? 0x60000020u : 0x40000040u);
    }
    // Cuts off whatever the put helpers may have added when the requested length ends inside the
    // headers.
    b.resize(length);
    return b;
}

// A hash of the position rather than a running generator: the same index gives the same byte in
// any file, with no state to carry.
uint8_t noise(uint32_t i) {
    i = (i ^ (i >> 16)) * 0x45d9f3bu;
    i = (i ^ (i >> 16)) * 0x45d9f3bu;
    return uint8_t(i ^ (i >> 16));
}
// Little-endian words that climb by one: every 16-bit step is small.
uint8_t climbingWords(uint32_t i) { return i % 2 == 0 ? uint8_t(i / 2) : uint8_t(i / 512); }

struct GroupShape {
    ContentType type;
    std::vector<int32_t> offsets;
    std::vector<int32_t> lengths;
};

// A wrong count ends the helper at once, which keeps the loops from reading groups or segments
// that were not produced. The calling test itself carries on.
void expectGroups(const std::vector<GroupShape>& expected) {
    ASSERT_EQ(codecGroupCount, int(expected.size()));
    for (size_t g = 0; g < expected.size(); ++g) {
        const CodecGroup& group = codecGroups[g];
        EXPECT_EQ(ContentType(group.codecId), expected[g].type) << "group " << g;
        ASSERT_EQ(group.segmentCount, expected[g].offsets.size()) << "group " << g;
        for (size_t i = 0; i < expected[g].offsets.size(); ++i) {
            EXPECT_EQ(group.segmentOffset[i], expected[g].offsets[i]) << "group " << g;
            EXPECT_EQ(group.segmentLength[i], expected[g].lengths[i]) << "group " << g;
        }
    }
}

// Runs a test body as orvik-exp and switches back afterwards.
struct AsOrvikExp {
    // The destructor restores the kind even when a fatal assertion leaves the test early, so later
    // tests do not inherit it.
    AsOrvikExp() { programKind = ProgramKind::OrvikExp; }
    ~AsOrvikExp() { programKind = ProgramKind::Orvik; }
};

}  // namespace

TEST(DetectContentCorpusTest, EveryCorpusClassIsNamed) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found";
    struct Case {
        const char* file;
        const char* message;
        ContentType type;
    };
    // An empty message stands for a file in which nothing was recognized; its first group stays
    // Generic.
    const Case cases[] = {
        {"english-fortunes.txt", "english text file detected\n", ContentType::Text},
        {"english-kjv-pentateuch.txt", "english text file detected\n", ContentType::Text},
        {"russian-cp1251.txt", "russian CP1251 text file detected\n", ContentType::Text},
        {"russian-koi8-r.txt", "russian KOI-8R text file detected\n", ContentType::Text},
        {"russian-cp866.txt", "russian CP866 text file detected\n", ContentType::Text},
        {"dna-lambda.fa", "DNA/RNA file detected\n", ContentType::Dna},
        {"audio-mono16.wav", "16 bits mono pcm wave file detected\n", ContentType::Audio},
        {"audio-stereo8.wav", "8 bits stereo pcm wave file detected\n", ContentType::Audio},
        {"pe32-nsisdl.dll", "Win32 PE executable file detected\n", ContentType::Executable32},
        {"pe32-stub.exe", "Win32 PE executable file detected\n", ContentType::Executable32},
        {"elf32-grub-normal.mod", "ELF 32-bit x86 executable file detected\n",
         ContentType::Executable32},
        {"grub-kernel.img", "ELF 32-bit x86 executable file detected\n", ContentType::Executable32},
        {"image-rgb.ppm", "interleaved (step 3) data file detected\n", ContentType::Interleaved},
        {"binary-x64-libz.so", "", ContentType::Generic},
    };
    for (const Case& c : cases) {
        // Detection reads the first 256 KiB only; a PE image is split by its whole length,
        // but the first group's type is the same.
        Bytes file = corpusHead(c.file, 1 << 20);
        EXPECT_EQ(detect(file), c.message) << c.file;
        EXPECT_EQ(firstType(), c.type) << c.file;
    }
}

TEST(DetectContentTest, ShortFileIsOneGenericGroup) {
    // Starts with all bits set, so the check below shows that detection writes the whole word even
    // for a file too short to examine. The step 5 lands in the upper half.
    codecParams = 0xFFFFFFFF;
    Bytes file = englishText(63);
    EXPECT_EQ(detect(file, {.interleaveStep = 5}), "");
    expectGroups({{ContentType::Generic, {0}, {63}}});
    EXPECT_EQ(codecGroups[0].segmentAddress[0], 0);
    EXPECT_EQ(codecParams, 5u << 16);
}

TEST(DetectContentTest, MzHeadersPickTheExecutableKind) {
    struct Case {
        const char* mark;
        const char* message;
        ContentType type;
    };
    const Case cases[] = {
        {"LE", "LX/LE 32-bit executable file detected\n", ContentType::Executable32},
        {"LX", "LX/LE 32-bit executable file detected\n", ContentType::Executable32},
        {"NE", "16-bit executable file detected\n", ContentType::Executable16},
    };
    for (const Case& c : cases) {
        Bytes file(2000, 0x90);
        putText(file, 0, "MZ");
        // The word at 60 leads to the mark that decides the kind: the fill byte 0x90 is the same
        // in all three cases, so only the two letters at 0x400 differ.
        put16(file, 60, 0x400);
        putText(file, 0x400, c.mark);
        EXPECT_EQ(detect(file), c.message) << c.mark;
        expectGroups({{c.type, {0}, {2000}}});
    }
}

TEST(DetectContentTest, PackerMarkInTheFirst4096BytesSwitchesExecutablesToPlainCopy) {
    struct Case {
        size_t markAt;
        bool orvikExp;
        bool found;
    };
    // The window that ends in byte 4,095 is looked at by orvik-exp only.
    const Case cases[] = {{4091, false, true}, {4092, false, false}, {4092, true, true},
                          {4093, true, false}, {100, false, true}};
    for (const Case& c : cases) {
        if (c.orvikExp) programKind = ProgramKind::OrvikExp;
        Bytes file(8192, 0x90);
        putText(file, 0, "MZ");
        put16(file, 60, 0x2000);  // past the sample: a 16-bit executable
        // The mark takes four bytes: placed at 4091 it ends at 4094, at 4092 it ends at 4095, and
        // at 4093 it spills over the 4096-byte limit, where neither program may count it.
        putText(file, c.markAt, "UPX!");
        CodecTable table = initialCodecTable();
        std::string message = detectContentInMemory(file, {}, table);
        programKind = ProgramKind::Orvik;
        EXPECT_EQ(message, std::string(c.found ? "compressed " : "") +
                               "16-bit executable file detected\n")
            << c.markAt;
        // A mark redirects entry 2 to codec 3. This file is a 16-bit executable, so the edit
        // concerns other executables looked up in the same table.
        EXPECT_EQ(table[2], codecById(c.found ? 3 : 2)) << c.markAt;
        EXPECT_EQ(table[3], codecById(3));
    }
}

TEST(ScanPackerSignatureTest, EachMarkIsFoundInItsOwnByteOrder) {
    struct Case {
        const char* mark;
        bool found;
    };
    // The refused marks cover wrong case, reversed byte order, a wrong last character and a mark
    // cut short, where the fill byte 0x90 takes the place of the missing one.
    const Case cases[] = {{"PKLI", true}, {"WWP ", true}, {"LZ91", true}, {"Peti", true},
                          {"aspa", true}, {"PEPA", true}, {"UPX!", true}, {"upx!", false},
                          {"ILKP", false}, {"WWP_", false}, {"LZ9", false}};
    for (bool orvikExp : {false, true}) {
        for (const Case& c : cases) {
            Bytes sample(300, 0x90);
            putText(sample, 200, c.mark);
            if (orvikExp) programKind = ProgramKind::OrvikExp;
            CodecTable table = initialCodecTable();
            const bool found = scanPackerSignature(sample, table);
            programKind = ProgramKind::Orvik;
            EXPECT_EQ(found, c.found) << c.mark << " " << orvikExp;
            EXPECT_EQ(table[2], codecById(c.found ? 3 : 2)) << c.mark << " " << orvikExp;
        }
    }
    // Too short a sample to hold a whole window after the first four bytes.
    CodecTable table = initialCodecTable();
    // The sample is exactly the mark and nothing else, so finding it here would mean that the scan
    // had looked at the first four bytes.
    EXPECT_FALSE(scanPackerSignature(Bytes{'U', 'P', 'X', '!'}, table));
    EXPECT_EQ(table[2], codecById(2));
}

TEST(DetectContentTest, PackedElfIsStillExecutable32) {
    Bytes file(1000, 0);
    file[0] = 127;
    putText(file, 1, "ELF");
    file[18] = 3;
    putText(file, 500, "UPX!");
    CodecTable table = initialCodecTable();
    EXPECT_EQ(detectContentInMemory(file, {}, table),
              "compressed ELF 32-bit x86 executable file detected\n");
    // The group keeps its class although the file is packed. What changes is the table entry for
    // that class, checked on the next line.
    EXPECT_EQ(ContentType(codecGroups[0].codecId), ContentType::Executable32);
    EXPECT_EQ(table[2], codecById(3));
    // The machine type is the 16-bit little-endian word at 18. Setting its high byte turns 3 into
    // 0x0103, so the file no longer counts as an x86 one.
    file[19] = 1;  // not Intel 386
    EXPECT_NE(detect(file), "compressed ELF 32-bit x86 executable file detected\n");
}

TEST(DetectContentTest, PeSectionsBecomeGroupsByClass) {
    // A data section 476 bytes after a code section joins the code segment.
    Bytes file = peImage({{1024, 0x1000, true}, {1500, 0x2000, false}, {4096, 0x3000, false},
                          {8192, 0x4000, true}},
                         10000, noise);
    EXPECT_EQ(detect(file), "Win32 PE executable file detected\n");
    // Segments run to the next section that is kept apart: 1024 to 4096 gives 3072, with the small
    // data section inside, and 8192 to the end at 10000 gives 1808. Both code pieces share one
    // group, which comes first. The 1024 header bytes and the data at 4096 follow as separate
    // Generic groups.
    expectGroups({{ContentType::Executable32, {1024, 8192}, {3072, 1808}},
                  {ContentType::Generic, {0}, {1024}},
                  {ContentType::Generic, {4096}, {4096}}});
    // Each code segment also records the virtual address of its section, here taken from the two
    // code headers.
    EXPECT_EQ(codecGroups[0].segmentAddress[0], 0x1000);
    EXPECT_EQ(codecGroups[0].segmentAddress[1], 0x4000);

    // With segmentation switched off the section table is ignored: the whole file is one
    // executable group, and its address is 0.
    detect(file, {.peSegmentation = false});
    expectGroups({{ContentType::Executable32, {0}, {10000}}});
    EXPECT_EQ(codecGroups[0].segmentAddress[0], 0);
}

TEST(DetectContentTest, PeDataWithSlowlyChangingWordsIsSmoothWords) {
    // Data section of 40,000 climbing words after a code section, then a noisy one.
    const auto fill = [](uint32_t i) { return i >= 4096 && i < 44096 ? climbingWords(i) : noise(i); };
    Bytes file = peImage({{1024, 0x1000, true}, {4096, 0x2000, false}, {44096, 0x3000, false}},
                         50000, fill);
    detect(file);
    // The smooth section, bytes 4096 to 44095, is listed ahead of the Generic groups although the
    // header comes earlier in the file.
    expectGroups({{ContentType::Executable32, {1024}, {3072}},
                  {ContentType::SmoothWords, {4096}, {40000}},
                  {ContentType::Generic, {0}, {1024}},
                  {ContentType::Generic, {44096}, {5904}}});

    // The guard stays in force to the end of the test. Under orvik-exp the same section is plain
    // Generic data, so the three Generic groups simply follow file order.
    AsOrvikExp exp;
    detect(file);
    expectGroups({{ContentType::Executable32, {1024}, {3072}},
                  {ContentType::Generic, {0}, {1024}},
                  {ContentType::Generic, {4096}, {40000}},
                  {ContentType::Generic, {44096}, {5904}}});
}

TEST(DetectContentTest, PeWithoutSectionsIsOneWholeFileGroup) {
    struct Case {
        uint32_t length;
        uint8_t (*fill)(uint32_t);
        ContentType type;
    };
    // Falling words count as smooth in the last segment; too short a file is not tested.
    const auto falling = [](uint32_t i) { return uint8_t(~climbingWords(i)); };
    const Case cases[] = {{40000, climbingWords, ContentType::SmoothWords},
                          {40000, falling, ContentType::SmoothWords},
                          {40000, noise, ContentType::Generic},
                          {30000, climbingWords, ContentType::Generic}};
    for (const Case& c : cases) {
        Bytes file = peImage({}, c.length, c.fill);
        EXPECT_EQ(detect(file), "Win32 PE executable file detected\n");
        expectGroups({{c.type, {0}, {int32_t(c.length)}}});
    }
}

TEST(DetectContentTest, PeWithMoreThan254SectionsKeeps254RecordsAndTheRest) {
    std::vector<Section> sections;
    // The table of 300 headers ends at 376 + 300 * 40 = 12376, ahead of the first section at
    // 16384, so the headers and the sections do not overlap.
    for (uint32_t s = 0; s < 300; ++s) sections.push_back({16384 + 2048 * s, 0x1000 * (s + 1), true});
    const uint32_t length = 16384 + 2048 * 300;
    Bytes file = peImage(sections, length, noise);
    detect(file);
    ASSERT_EQ(codecGroupCount, 2);
    const CodecGroup& code = codecGroups[0];
    ASSERT_EQ(code.segmentCount, 254);
    EXPECT_EQ(code.segmentOffset[252], 16384 + 2048 * 252);
    EXPECT_EQ(code.segmentLength[252], 2048);
    // The last record runs from section 253 to the end of the file.
    EXPECT_EQ(code.segmentOffset[253], 16384 + 2048 * 253);
    // Works out as 47 sections of 2048 bytes, 96256 in all: sections 253 to 299 share this record,
    // which keeps the address of the first of them.
    EXPECT_EQ(code.segmentLength[253], int32_t(length - (16384 + 2048 * 253)));
    EXPECT_EQ(code.segmentAddress[253], int32_t(0x1000 * 254));
    // The code group is handed back as its own expectation because its records were checked above.
    // What this call adds is the two classes and the header group of 16384 bytes.
    expectGroups({{ContentType::Executable32,
                   std::vector<int32_t>(code.segmentOffset, code.segmentOffset + 254),
                   std::vector<int32_t>(code.segmentLength, code.segmentLength + 254)},
                  {ContentType::Generic, {0}, {16384}}});
}

TEST(DetectContentTest, UnusablePeSectionTableKeepsOneExecutableGroup) {
    Bytes file = peImage({{1024, 0x1000, true}}, 5000, noise);
    // The low word is still 0x0080, that is 128, where peImage put the PE mark.
    put32(file, 60, 0x80000080u);  // the 16-bit offset finds "PE", the 32-bit one is negative
    EXPECT_EQ(detect(file), "Win32 PE executable file detected\n");
    expectGroups({{ContentType::Executable32, {0}, {5000}}});

    // The table would begin at 376, past the 370 bytes there are, so the file stays executable as
    // a whole.
    file = peImage({}, 370, noise);  // the section table would start past the file
    put16(file, 134, 3);
    EXPECT_EQ(detect(file), "Win32 PE executable file detected\n");
    expectGroups({{ContentType::Executable32, {0}, {370}}});

    // A table that starts inside the file but whose entries run past it is an image
    // without sections.
    file = peImage({}, 400, noise);
    // Here the table begins at 376, inside the 400 bytes, but its first 40-byte entry would
    // already end at 416. The class is therefore Generic, not Executable32 as in the case above.
    put16(file, 134, 3);
    detect(file);
    expectGroups({{ContentType::Generic, {0}, {400}}});
}

TEST(DetectContentTest, WaveFormatChunkIsFoundByTheChunkWalk) {
    struct Case {
        unsigned tag, channels, bits;
        bool afterList;
        const char* message;
    };
    const Case cases[] = {
        {1, 2, 16, true, "16 bits stereo pcm wave file detected\n"},
        {1, 1, 8, false, "8 bits mono pcm wave file detected\n"},
        {1, 3, 8, true, "8 bits 3 channels pcm wave file detected\n"},
        {3, 2, 16, false, ""},  // float samples are not taken
        {1, 32, 16, false, ""},
        {1, 2, 24, false, ""},
    };
    for (const Case& c : cases) {
        Bytes file;
        putText(file, 0, "RIFF");
        putText(file, 8, "WAVE");
        // The first chunk follows the 12-byte RIFF header. With a LIST chunk of 26 bytes in front,
        // the format chunk moves to 12 + 8 + 26 = 46 and can be reached only by stepping over
        // chunk sizes.
        size_t p = 12;
        if (c.afterList) {
            putText(file, p, "LIST");
            put32(file, p + 4, 26);
            p += 8 + 26;
        }
        putText(file, p, "fmt ");
        put32(file, p + 4, 16);
        // Offsets count from the chunk's start and include its 8-byte header: the format tag is at
        // 8, the channels at 10 and the bits per sample at 22. The rate fields between them stay
        // zero.
        put16(file, p + 8, c.tag);
        put16(file, p + 10, c.channels);
        put16(file, p + 22, c.bits);
        putText(file, p + 24, "data");
        file.resize(4000, 0x80);
        for (size_t i = p + 32; i < file.size(); ++i) file[i] = noise(uint32_t(i));
        // Cleared for each case, so values left by an earlier wave cannot satisfy the checks
        // below.
        audioFormat = AudioFormat{};
        EXPECT_EQ(detect(file), c.message) << c.channels << " " << c.bits;
        // For a wave that was refused there is no audio group or format to compare.
        if (*c.message == 0) continue;
        EXPECT_EQ(ContentType(codecGroups[0].codecId), ContentType::Audio);
        EXPECT_EQ(audioFormat.channels, int(c.channels));
        EXPECT_EQ(audioFormat.bitsPerSample, int(c.bits));
        EXPECT_EQ(audioFormat.bytesPerSample, int(c.bits / 8));
        EXPECT_EQ(audioFormat.wideSamples, c.bits == 16 ? 1 : 0);
    }
}

TEST(DetectContentTest, TextDnaAndControlRuns) {
    Bytes nineControls = englishText(20000);
    Bytes eightControls = nineControls;
    // Both files come from the same text, so the length of the run is the only difference. Nine
    // equal control bytes in a row change the class to TextNoTricks while eight do not, and the
    // message is the same for both.
    std::memset(nineControls.data() + 5000, 5, 9);
    std::memset(eightControls.data() + 5000, 5, 8);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
        ContentType type;
    };
    const Case cases[] = {
        {"nine control bytes", nineControls, "english text file detected\n",
         ContentType::TextNoTricks},
        {"eight control bytes", eightControls, "english text file detected\n", ContentType::Text},
        {"DNA lines of 60", dnaLines(60, 300), "DNA/RNA file detected\n", ContentType::Dna},
        {"DNA lines of 40", dnaLines(40, 300), "english text file detected\n", ContentType::Text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect(c.file), c.message) << c.name;
        EXPECT_EQ(firstType(), c.type) << c.name;
    }
}

TEST(DetectContentTest, RussianCodePageGoesIntoTheParameterWord) {
    // The vowels а, е, о in each code page, between spaces and high letters.
    struct Case {
        uint8_t vowels[3];
        const char* message;
        uint32_t codePage;
    };
    const Case cases[] = {{{193, 197, 207}, "russian KOI-8R text file detected\n", 2},
                          {{160, 165, 174}, "russian CP866 text file detected\n", 1},
                          {{224, 229, 238}, "russian CP1251 text file detected\n", 0}};
    for (const Case& c : cases) {
        Bytes file;
        // Each vowel is followed by a byte from 0xF0 to 0xF6, and a space comes after every fourth
        // pair. The three cases differ only in their vowel bytes, so those alone must decide the
        // code page.
        for (int i = 0; i < 3000; ++i) {
            file.push_back(c.vowels[i % 3]);
            file.push_back(uint8_t(0xF0 + i % 7));
            if (i % 4 == 3) file.push_back(' ');
        }
        EXPECT_EQ(detect(file, {.interleaveStep = 7}), c.message);
        // The step fills the upper half and the code page starts at bit 14. For KOI-8R with step 7
        // this is 0x70000 + 0x8000 = 0x78000.
        EXPECT_EQ(codecParams, (7u << 16) | (c.codePage << 14));
    }
}

TEST(DetectContentTest, InterleaveSwitchSkipsTheTest) {
    Bytes records(100000);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = uint8_t(i % 3 * 53 + (i % 3 == 1 ? noise(uint32_t(i)) & 1 : 0));
    // The default settings leave the step for detection to find. The columns hold 0, then 53 or
    // 54, then 106, so they repeat every three bytes.
    EXPECT_EQ(detect(records), "interleaved (step 3) data file detected\n");
    // A step given by the caller wins even when it equals the one the test would find: no message,
    // a Generic group, and the given step in the parameter word.
    for (uint16_t step : {1, 3}) {
        EXPECT_EQ(detect(records, {.interleaveStep = step}), "") << step;
        EXPECT_EQ(firstType(), ContentType::Generic);
        EXPECT_EQ(codecParams, uint32_t(step) << 16);
    }
}

TEST(FindInterleaveStepTest, FindsThePeriodOfRepeatedRecords) {
    struct Case {
        size_t period;  // 0: no records at all
        size_t length;
        unsigned expected;
    };
    // A step of 1 is the answer for data without a period, as in the last case, where the bytes
    // are noise over the whole length.
    const Case cases[] = {{7, 5000, 7}, {3, 5000, 3}, {100, 20000, 100}, {0, 5000, 1}};
    for (const Case& c : cases) {
        Bytes b(c.length);
        for (size_t i = 0; i < c.length; ++i)
            b[i] = c.period ? noise(uint32_t(i % c.period) + 1) : noise(uint32_t(i));
        EXPECT_EQ(findInterleaveStep(b), c.expected) << c.period;
    }
}

TEST(TrigramPeakStatsTest, MassAndSpreadOfTheTrigramsAboveTheMean) {
    // Trigrams at 0..6: abc three times, bca and cab twice; the mean is 2.
    const Bytes b = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'};
    TrigramPeak peak = trigramPeakStats(b);
    // Only abc lies above the mean, and it does so by 3 - 2 = 1. Position 7 would hold a third
    // bca, so counting it as well would put a second trigram above the mean.
    EXPECT_EQ(peak.mass, 1u);
    EXPECT_FLOAT_EQ(peak.spread, 1.0f / 3.0f);
    const Bytes flat = {'a', 'b', 'c', 'd', 'e', 'f'};
    peak = trigramPeakStats(flat);
    // Each trigram occurs once, so none exceeds the mean, and both results must be plain zeros.
    EXPECT_EQ(peak.mass, 0u);
    EXPECT_EQ(peak.spread, 0.0f);
}

TEST(DetectContentTest, PagedStoreGivesTheSameGroupsAsMemory) {
    const auto fill = [](uint32_t i) { return i >= 4096 && i < 44096 ? climbingWords(i) : noise(i); };
    Bytes file = peImage({{1024, 0x1000, true}, {4096, 0x2000, false}, {44096, 0x3000, false}},
                         50000, fill);
    detect(file);
    const int groups = codecGroupCount;
    // Copied by value, since the second detection below writes over the same global array.
    const CodecGroup second = codecGroups[1];
    ScratchStore store(file);
    CodecTable table = initialCodecTable();
    EXPECT_EQ(detectContent(store.store, uint32_t(file.size()), {}, table),
              "Win32 PE executable file detected\n");
    EXPECT_EQ(codecGroupCount, groups);
    EXPECT_EQ(codecGroups[1].segmentOffset[0], second.segmentOffset[0]);
    EXPECT_EQ(ContentType(codecGroups[1].codecId), ContentType::SmoothWords);
}

TEST(DetectContentTest, InterleavedRecordsAreTakenForTheStepsEachProgramAccepts) {
    // Records whose every column holds one value, every other column with a noisy low bit.
    struct Case {
        unsigned step;
        bool orvikExp;
        bool taken;
    };
    // The search finds the right step in each case; whether it is used depends on the program.
    // Orvik turns down 2 and 7 but takes 3, 64 and 100, while orvik-exp accepts 2 and 7.
    const Case cases[] = {{2, false, false}, {2, true, true},   {3, false, true},
                          {7, false, false}, {7, true, true},   {64, false, true},
                          {100, false, true}};
    for (const Case& c : cases) {
        Bytes file(100000);
        for (size_t i = 0; i < file.size(); ++i) {
            const size_t column = i % c.step;
            // Multiplying by 53 and keeping the low byte spreads the column values over the byte
            // range. Even columns are constant, and odd ones vary by one at most.
            file[i] = uint8_t(column * 53 + (column % 2 ? noise(uint32_t(i)) & 1 : 0));
        }
        // Called before programKind changes, to separate a step that is not found from one that is
        // found and then refused.
        EXPECT_EQ(findInterleaveStep(file), c.step);
        if (c.orvikExp) programKind = ProgramKind::OrvikExp;
        const std::string message = detect(file);
        programKind = ProgramKind::Orvik;
        const std::string expected =
            "interleaved (step " + std::to_string(c.step) + ") data file detected\n";
        EXPECT_EQ(message, c.taken ? expected : "") << c.step << " " << c.orvikExp;
        // A refused step leaves no trace: the parameter word is 0 and the file is a Generic group
        // without a message.
        EXPECT_EQ(codecParams, c.taken ? c.step << 16 : 0u);
        EXPECT_EQ(firstType(), c.taken ? ContentType::Interleaved : ContentType::Generic);
    }
}
