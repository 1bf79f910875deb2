#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codecs/exe_analysis.h"
#include "codecs/exe_data_detectors.h"
#include "exe_test_support.h"

using namespace exe_test;

namespace {

// Bytes that none of the detectors take for data: no text, no small values, no runs.
Bytes noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(0x80 + random() % 0x7F);
    return bytes;
}

// Code of mov eax, imm32 with immediates far apart: no table, string or run detector fires.
Bytes movCode(size_t instructions, unsigned seed) {
    Bytes code;
    for (uint8_t b : noise(instructions * 4, seed)) {
        if (code.size() % 5 == 0) code.push_back(0xB8);
        code.push_back(b);
    }
    return code;
}

std::vector<int32_t> marked(std::span<const int32_t> codeMap, int32_t n) {
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < n; ++i)
        if (codeMap[i] < 0) positions.push_back(i);
    return positions;
}

std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> r;
    for (int32_t i = from; i < to; ++i) r.push_back(i);
    return r;
}

struct Detection {
    Bytes bytes;
    std::vector<int32_t> codeMap;
    explicit Detection(Bytes input) : bytes(std::move(input)), codeMap(bytes.size() + 16, 0) {
        bytes.resize(bytes.size() + 16, 0);
    }
    int32_t n() const { return int32_t(codeMap.size() - 16); }
    ExeDataView view() { return {bytes, codeMap, n()}; }
    std::vector<int32_t> marks() const { return marked(codeMap, n()); }
};

TEST(MarkDataTest, ClipsToTheBufferAndSparesItsLastByte) {
    std::vector<int32_t> map(10, 0);
    markData(map, 10, -5, 3);
    markData(map, 10, 7, 100);
    markData(map, 10, 5, 5);
    EXPECT_EQ(marked(map, 10), (std::vector<int32_t>{0, 1, 2, 7, 8}));
}

TEST(MergeDataRegionsTest, JoinsAcrossGapsOfAtMost96AndRoundsStartsDown) {
    struct Case {
        int32_t secondMark;
        std::vector<std::pair<int32_t, int32_t>> regions;  // [start, end)
    };
    const Case cases[] = {
        {12 + 96, {{8, 109}}},
        {12 + 97, {{8, 12}, {108, 110}}},
    };
    for (const Case& c : cases) {
        const int32_t n = 200;
        std::vector<int32_t> map(n + 32, 0);
        markData(map, n, 10, 12);
        map[c.secondMark] = -1;
        mergeDataRegions(map, n, orvikExeVariant.mergeGap);
        std::vector<int32_t> expected(n + 32, 0);
        for (auto [s, e] : c.regions)
            for (int32_t x = s; x < e; ++x) expected[x] = x - e;
        EXPECT_EQ(map, expected) << "second mark at " << c.secondMark;
    }
}

TEST(MergeDataRegionsTest, SuspectLengthsSetTheRegionEnd) {
    std::vector<int32_t> map(100, 0);
    map[20] = -7;  // a suspect instruction of 7 bytes
    mergeDataRegions(map, 60, orvikExeVariant.mergeGap);
    EXPECT_EQ(map[20], -7);
    EXPECT_EQ(map[26], -1);
    EXPECT_EQ(map[27], 0);
}

TEST(CheckBranchesTest, RunsOfBadTargetsMarkAroundTheirSites) {
    // Near jumps out of the buffer, amid one-byte instructions; their offsets sit at
    // 41 + 5 * i.
    const Bytes out = {0xE9, 0x00, 0x00, 0x00, 0x10};
    struct Case {
        const char* name;
        int badJumps;
        std::vector<int32_t> marks;
    };
    const Case cases[] = {
        {"two mark the 32 bytes around the first", 2, range(41 - 16, 41 + 16)},
        // Each bad jump extends the mark to the previous site; after the walk the whole
        // run up to the last site is marked.
        {"ten mark from the first to the last", 10, range(41 - 16, 41 + 45 + 16)},
    };
    for (const Case& c : cases) {
        Bytes input = repeat(0x40, 40);
        for (int i = 0; i < c.badJumps; ++i) input = concat({input, out});
        input = concat({input, repeat(0x40, 100)});
        SplitBuffer split(input);
        parseUnits(*split);
        checkBranches(*split);
        EXPECT_EQ(marked(split->codeMap, split->n), c.marks) << c.name;
    }
}

TEST(CheckBranchesTest, OneBadTargetMarksNothingAndPositivesAreCleared) {
    Bytes input = concat({repeat(0x40, 40), {0xE9, 0x00, 0x00, 0x00, 0x10}, {0xEB, 0x00}, repeat(0x40, 40)});
    SplitBuffer split(input);
    parseUnits(*split);
    checkBranches(*split);
    for (int32_t i = 0; i < split->n; ++i) EXPECT_EQ(split->codeMap[i], 0) << i;
}

TEST(LearnHighBytesTest, KeepsTheThreeMostFrequentTopBytesSmallerFirstOnTies) {
    SplitBuffer split(Bytes{});
    split->streams[7] = {0x30, 1, 2, 3, 0x10, 1, 2, 3, 0x20, 0, 0, 0, 0x10, 9, 9, 9,
                         0x20, 0, 0, 0, 0x05, 0, 0, 0, 0x20, 0, 0, 0, 0x10, 0, 0};
    learnHighBytes(*split, 7);
    std::vector<int> known;
    for (int v = 0; v < 256; ++v)
        if (split->knownHighBytes[7][v]) known.push_back(v);
    EXPECT_EQ(known, (std::vector<int>{0x05, 0x10, 0x20}));
}

// The fixed-step detectors mark from p - step * (run + 1) to p, p being the place of the
// last element that passed: one step in front of a table and short of its last element.
// Tables start the buffer here, so that no misaligned run begins in front of them.
TEST(DetectorsTest, FixedStepTablesAreMarkedOneStepShortOfTheirEnd) {
    Bytes addresses, dwords, words;
    for (uint32_t i = 0; i < 20; ++i)
        for (int k = 0; k < 4; ++k) addresses.push_back(uint8_t((0x00401000 + 16 * i) >> (8 * k)));
    for (uint32_t i = 0; i < 12; ++i)
        for (int k = 0; k < 4; ++k) dwords.push_back(uint8_t((0x01000000u + 100000u * i) >> (8 * k)));
    for (uint32_t i = 0; i < 12; ++i) {
        words.push_back(uint8_t(0x80 + 7 * i));
        words.push_back(0x90);
    }
    struct Case {
        const char* name;
        void (*detector)(const ExeDataView&);
        Bytes table;
        int32_t markedEnd;
        bool alsoAddressTable;
    };
    const Case cases[] = {
        {"address table", findAddressTables, addresses, 76, true},
        {"smooth dword table", findSmoothDwordTables, dwords, 40, false},
        {"word table", findWordTables, words, 22, false},
    };
    for (const Case& c : cases) {
        Detection d(concat({c.table, noise(100, 1)}));
        findAddressTables(d.view());
        EXPECT_EQ(!d.marks().empty(), c.alsoAddressTable) << c.name;
        c.detector(d.view());
        EXPECT_EQ(d.marks(), range(0, c.markedEnd)) << c.name;
    }
}

TEST(DetectorsTest, AddressTableInsideNoiseIsFoundOneByteEarly) {
    // At the byte before the table the dwords already differ by less than 65536.
    Bytes table;
    for (uint32_t i = 0; i < 20; ++i)
        for (int k = 0; k < 4; ++k) table.push_back(uint8_t((0x00401000 + 16 * i) >> (8 * k)));
    Detection d(concat({noise(200, 1), table, noise(200, 2)}));
    findAddressTables(d.view());
    EXPECT_EQ(d.marks(), range(195, 275));
}

TEST(DetectorsTest, StringOfDistinctLettersIsData) {
    Detection d(concat({noise(100, 7), {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 'a', 's'}, noise(100, 8)}));
    findSmoothWordTables(d.view());
    EXPECT_TRUE(d.marks().empty());
    findStrings(d.view());
    EXPECT_EQ(d.marks(), range(99, 112));
}

TEST(DetectorsTest, TwelveEqualLettersAreACountingRun) {
    // Equal neighbours pass the string test's pair limit, but each next byte lies within
    // 2 of the byte plus one, so the counting-run rule marks them.
    Detection d(concat({noise(100, 9), repeat('m', 12), noise(100, 10)}));
    findStrings(d.view());
    EXPECT_TRUE(d.marks().empty());
    findSmoothWordTables(d.view());
    EXPECT_EQ(d.marks(), range(99, 111));
}

TEST(DetectorsTest, SmallByteRunsAndStringsNeedTenBytes) {
    struct Case {
        Bytes run;
        std::vector<int32_t> marks;
    };
    const Case cases[] = {
        {{1, 2, 9, 1, 2, 9, 1, 2, 9}, range(100, 110)},
        {{1, 2, 9, 1, 2, 9, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        Detection d(concat({noise(100, 11), c.run, noise(100, 12)}));
        findSmoothWordTables(d.view());
        EXPECT_EQ(d.marks(), c.marks) << c.run.size();
    }
    Detection nine(concat({noise(100, 13), {'z', 'q', 'x', 'j', 'k', 'v', 'b', 'p', 'y'}, noise(100, 14)}));
    findStrings(nine.view());
    EXPECT_TRUE(nine.marks().empty());
}

TEST(DetectorsTest, LongRunOfEqualTextBytesIsScannedOnce) {
    // A megabyte of zeros (a text byte) fails the pair test; its suffixes are tested without
    // rescanning the run, and a distinct tail long enough to pass is still found.
    Bytes tail = {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k',
                  'l', 'z', 'x', 'c', 'v', 'b'};
    Detection d(concat({noise(10, 15), repeat(0, 1 << 20), tail, noise(10, 16)}));
    findStrings(d.view());
    const int32_t end = 10 + (1 << 20) + int32_t(tail.size());
    // The longest passing suffix holds 24 zeros and the tail: 23 pairs, below 48 / 2.
    EXPECT_EQ(d.marks(), range(end - 48 - 1, end));
}

TEST(AnalyseCodeTest, JumpTableInCodeBecomesADataBlockShortOfItsLastEntry) {
    Bytes table;
    for (uint32_t i = 0; i < 20; ++i)
        for (int k = 0; k < 4; ++k) table.push_back(uint8_t((0x00401000 + 16 * i) >> (8 * k)));
    const Bytes before = movCode(40, 17), after = movCode(40, 18);
    const int32_t tableStart = int32_t(before.size()), tableEnd = tableStart + int32_t(table.size());
    Bytes input = concat({before, table, after});
    SplitBuffer split(input);
    analyseCode(*split);
    parseUnits(*split);

    // One data block: it takes the instruction in front of the table (the region starts
    // early) and stops inside the last entry, which is parsed as code.
    ASSERT_EQ(split->streams[6].size(), 3u);
    const Bytes& block = split->streams[5];
    auto at = std::search(input.begin(), input.end(), block.begin(), block.end());
    ASSERT_NE(at, input.end());
    const int32_t start = int32_t(at - input.begin()), end = start + int32_t(block.size());
    EXPECT_LT(start, tableStart);
    EXPECT_GE(end, tableEnd - 4);
    EXPECT_LT(end, tableEnd);

    encodeBranches(*split);
    EXPECT_EQ(rebuild(split->streams, split->n), input);
}

}  // namespace
