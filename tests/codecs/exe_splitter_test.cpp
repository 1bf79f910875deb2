/*
 * Checks the splitter's streams byte for byte and decodes them again. The table cases parse short
 * hand-made inputs with an empty codeMap, while the later tests fill codeMap or knownHighBytes
 * first, because parseUnits takes them as input and also writes the unit lengths back to codeMap.
 * Short branches get their codes from encodeBranches, which has to run after parseUnits.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "exe_test_support.h"
#include "support/case_names.h"

using namespace exe_test;

namespace {

// A hand-made input with the exact bytes it must produce, keyed by stream number.
struct SplitCase {
    const char* name;
    Bytes input;
    std::map<int, Bytes> streams;  // streams not named here must stay empty
};

// inc eax: a one-byte instruction to pad positions.
const Bytes inc = {0x40};

// In the expected bytes 63 opens a unit, but an 8-bit immediate of 1 is also written as 63, since
// 64 - 1 = 63. An 8-bit displacement is stored less 64, modulo 256: 0x08 becomes 200. A 32-bit
// displacement goes high byte first. The direct call at offset 1 ends at 6, so its target is 6 +
// 0x10 = 0x16, written as 00 00 10 50 91 D6. 55 replaces 0F before a conditional opcode and
// precedes a short branch, so a real 0x37 opcode needs 55 in front too.
std::vector<SplitCase> splitCases() {
    return {
        {"aligned filler ending at 16 is 144 0",
         concat({repeat(0x40, 12), {0x8D, 0x74, 0x26, 0x00}}),
         {{0, concat({Bytes{63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40,
                            63, 0x40, 63, 0x40, 63, 0x40},
                      {63, 144, 0}})}}},
        {"filler not ending at 16 is parsed as an instruction",
         concat({repeat(0x40, 11), {0x8D, 0x74, 0x26, 0x00}, inc}),
         {{0, concat({Bytes{63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40,
                            63, 0x40, 63, 0x40},
                      {63, 0x8D, 0x74, 0x26}, {63, 0x40}})},
          {15, {0x00 - 64 + 256}}}},
        {"seven NOPs ending at 8 are 144 145", concat({inc, repeat(0x90, 7), inc}),
         {{0, {63, 0x40, 63, 144, 145, 63, 0x40}}}},
        {"NOPs up to 16 are 144 146", concat({repeat(0x90, 16), inc}), {{0, {63, 144, 146, 63, 0x40}}}},
        {"NOPs past the boundary go one by one", concat({repeat(0x40, 6), repeat(0x90, 3), inc}),
         {{0, {63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 0x40, 63, 144, 144, 63, 144, 144, 63, 144, 144,
               63, 0x40}}}},
        {"single INT3 is 144 204", {0xCC, 0x40}, {{0, {63, 144, 204, 63, 0x40}}}},
        {"INT3 run to 8 is 144 205", concat({repeat(0xCC, 8), inc}), {{0, {63, 144, 205, 63, 0x40}}}},
        {"LAHF", {0x9F}, {{0, {63, 159}}, {6, {63, 255}}}},
        {"call through an import table goes to the main stream",
         {0xFF, 0x15, 0x44, 0x33, 0x22, 0x11},
         {{0, {63, 0xFF, 0x15, 0x11, 0x22, 0x13, 0x53, 0x94, 0xD4}}}},
        {"direct call codes its target as a buffer offset",
         {0x40, 0xE8, 0x10, 0x00, 0x00, 0x00},
         {{0, {63, 0x40, 63, 0xE8, 0x00, 0x00, 0x10, 0x50, 0x91, 0xD6}}}},
        {"0x67 prefix keeps 32-bit ModRM rules, takes a 2-byte displacement",
         {0x67, 0x8B, 0x80, 0x34, 0x12},
         {{0, {63, 0x67, 63, 0x8B, 0x80}}, {20, {0x12, 0x34}}}},
        {"0x66 prefix makes a 16-bit move immediate",
         {0x66, 0xB8, 0x34, 0x12},
         {{0, {63, 0x66, 63, 0xB8}}, {21, {1, 33, 65, 97, 1 + 1 + 128, 2 + 1 + 160, 3 + 1 + 192, 4 + 1 + 224}}}},
        {"conditional and two-byte opcodes",
         {0x0F, 0x94, 0xC0, 0x0F, 0xB6, 0xC0, 0x37},
         {{0, {63, 55, 0x94, 0xC0, 63, 15, 0xB6, 0xC0, 63, 55, 0x37}}}},
        {"8-bit displacements by base, LEA, SIB and frame",
         {0x89, 0x43, 0x08, 0x8B, 0x45, 0xF8, 0x8D, 0x44, 0x24, 0x10, 0x8D, 0x40, 0x01},
         {{0, {63, 0x89, 0x43, 63, 0x8B, 0x45, 63, 0x8D, 0x44, 0x24, 63, 0x8D, 0x40}},
          {13, {0x08 - 64 + 256}},
          {17, {0xF8 - 64}},
          {19, {0x10 - 64 + 256}},
          {14, {0x01 - 64 + 256}}}},
        {"32-bit displacements by base, absolute, SIB without base and frame",
         {0x8B, 0x83, 0x78, 0x56, 0x34, 0x12, 0xA1, 0x04, 0x03, 0x02, 0x01, 0x8B, 0x04, 0x85, 0x00, 0x20, 0x40,
          0x00, 0x89, 0x85, 0xF0, 0xFF, 0xFF, 0xFF},
         {{0, {63, 0x8B, 0x83, 63, 0xA1, 63, 0x8B, 0x04, 0x85, 63, 0x89, 0x85}},
          {8, {0x12, 0x34, 0x56, 0x78}},
          {10, {0x01, 0x02, 0x03, 0x04}},
          {23, {0x00, 0x40, 0x20, 0x00}},
          {11, {0xFF, 0xFF, 0xFF, 0xF0}}}},
        {"immediates by class: move, push, other, 8-bit move and plain 8-bit",
         {0xB8, 0x05, 0x00, 0x00, 0x00, 0x68, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x1F, 0x00, 0x00, 0x00, 0xC6, 0x00, 0x05,
          0x83, 0xC0, 0x05, 0xF6, 0xC1, 0x01},
         {{0, {63, 0xB8, 63, 0x68, 63, 0x05, 63, 0xC6, 0x00, 63, 0x83, 0xC0, 59, 63, 0xF6, 0xC1}},
          {21, {165}},
          {24, {159}},
          {25, {191}},
          {22, {59, 63}}}},
        {"far call and ENTER copy raw operands",
         {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xC8, 0x10, 0x00, 0x01},
         {{0, {63, 0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 63, 0xC8, 0x10, 0x00, 63}}}},
        {"prefixes are followed by the marker",
         {0xF3, 0xA5, 0x2E, 0x40},
         {{0, {63, 0xF3, 63, 0xA5, 63, 0x2E, 63, 0x40}}}},
        {"zero run after 00 00 ends with 255", {0x00, 0x00, 0x00, 0x00, 0x40},
         {{0, {63, 0x00, 0x00, 0x00, 0x00, 255, 63, 0x40}}}},
        {"short branch sites are coded after the parse",
         {0x74, 0x01, 0x40, 0x40},
         {{0, {63, 55, 0x74, 63, 0x40, 63, 0x40}}, {1, {33}}}},
        {"instruction running into the spare bytes reads zeros",
         {0x40, 0xB8, 0x01},
         {{0, {63, 0x40, 63, 0xB8}}, {21, {161}}}},
    };
}

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// a dump of the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCaseTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCaseTest, WritesStreamsAndRebuildsTheInput) {
    const SplitCase& c = GetParam();
    auto split = parseOnce(c.input);
    for (int k = 0; k < exeStreamCount; ++k) {
        auto expected = c.streams.find(k);
        const Bytes want = expected == c.streams.end() ? Bytes{} : expected->second;
        EXPECT_EQ((*split)->streams[k], want) << "stream " << k;
    }
    // rebuild gets just the streams and the length, so whatever decoding needs must be in them;
    // codeMap is not passed on.
    EXPECT_EQ(rebuild((*split)->streams, split->n), c.input);
}

INSTANTIATE_TEST_SUITE_P(Units, SplitCaseTest, testing::ValuesIn(splitCases()),
                         testing_support::NameFromField());

TEST(SplitterTest, RecordsUnitLengthsAndSuspectSigns) {
    // A rare opcode (AAA) and an unknown high byte of a displacement make units suspect.
    SplitBuffer split(Bytes{0x40, 0x37, 0x8B, 0x83, 0x78, 0x56, 0x34, 0x12, 0x40});
    // The displacement of 8B 83 belongs to stream 8, so clearing this entry leaves its high byte,
    // 0x12, unknown.
    split->knownHighBytes[8].fill(0);
    parseUnits(*split);
    // After the parse, codeMap holds each unit's length at its first byte, negated for a suspect
    // unit. The unit at 2 has two opcode bytes and four of displacement, hence -6.
    EXPECT_EQ(split->codeMap[0], 1);
    EXPECT_EQ(split->codeMap[1], -1);
    EXPECT_EQ(split->codeMap[2], -6);
    EXPECT_EQ(split->codeMap[8], 1);
    EXPECT_EQ(split->unitStarts, (std::vector<int32_t>{0, 1, 2, 8}));
}

TEST(SplitterTest, LongDataBlockIsCutAt65279Bytes) {
    const int32_t length = 70000;
    Bytes input = concat({repeat(0x5A, length), inc});
    SplitBuffer split(input);
    // A negative entry set before the parse marks a data region of that many bytes from this
    // position.
    split->codeMap[0] = -length;
    parseUnits(*split);
    encodeBranches(*split);
    // Each of the two blocks leaves just the marker and 159 in the main stream; its length and its
    // bytes go to streams 6 and 5.
    EXPECT_EQ(split->streams[0], (Bytes{63, 159, 63, 159, 63, 0x40}));
    // 65279 - 1 = 0xFEFE; the rest, 4721 - 1 = 0x1270.
    EXPECT_EQ(split->streams[6], (Bytes{63, 0xFE, 0xFE, 63, 0x12, 0x70}));
    // The bytes of both blocks follow each other without a separator; the headers in stream 6
    // divide them.
    EXPECT_EQ(split->streams[5].size(), size_t(length));
    // At the cut the parser notes the remaining 4721 bytes as a data region of their own.
    EXPECT_EQ(split->codeMap[65279], -(length - 65279));
    EXPECT_EQ(rebuild(split->streams, split->n), input);
}

TEST(SplitterTest, OrvikExpMarksUnitsWith143AndNeedsLongerRegions) {
    // F3 and A5 are separate units at 0 and 1, so the region starts at offset 2 and LAHF stands at
    // 52.
    Bytes input = concat({{0xF3, 0xA5}, repeat(0x5A, 50), {0x9F}});
    SplitBuffer split(input, orvikExpExeVariant);
    split->codeMap[2] = -50;  // a data block in orvik, not in orvik-exp
    parseUnits(*split);
    ASSERT_GE(split->streams[0].size(), 4u);
    EXPECT_EQ(Bytes(split->streams[0].begin(), split->streams[0].begin() + 4), (Bytes{143, 0xF3, 143, 0xA5}));
    // No raw data bytes: the region was parsed as instructions, and the one header in stream 6
    // belongs to LAHF.
    EXPECT_TRUE(split->streams[5].empty());
    EXPECT_EQ(split->streams[6], (Bytes{143, 255}));
    EXPECT_EQ(rebuild(split->streams, split->n, orvikExpExeVariant), input);

    // The first parse left its unit lengths in codeMap, so they are cleared before a new region is
    // marked.
    split->codeMap.assign(split->codeMap.size(), 0);
    split->codeMap[2] = -65;
    parseUnits(*split);
    // 65 bytes are enough for a data block here where 50 were not; the header stores 65 - 1 = 64.
    EXPECT_EQ(split->streams[6], (Bytes{143, 0, 64}));
}

}  // namespace
