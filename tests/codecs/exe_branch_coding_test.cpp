/*
 * Feeds small x86 byte sequences through parseOnce and compares the streams it fills for short and
 * near jumps with exact bytes, then has rebuild turn the streams back into the input. The last
 * test instead breaks one stream at a time and expects rebuild to throw. Jump codes depend on a
 * list of recent targets that changes from jump to jump, so the order of jumps in an input matters
 * as much as their offsets.
 */
#include <gtest/gtest.h>

#include <map>

#include "exe_test_support.h"
#include "support/case_names.h"

using namespace exe_test;

namespace {

const Bytes inc = {0x40};

Bytes jmpShort(int8_t offset) { return {0xEB, uint8_t(offset)}; }

// The offset counts from the end of the five-byte jump and is stored low byte first; going through
// uint32_t makes the shifts of a negative offset well defined.
Bytes jmpNear(int32_t offset) {
    const uint32_t v = uint32_t(offset);
    return {0xE9, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

struct BranchCase {
    const char* name;
    Bytes input;
    std::map<int, Bytes> streams;  // streams 1 to 4; unnamed ones stay empty
};

void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

// Sixteen-byte record of a target: 80 + 8k plus its 2-bit digits from the top.
Bytes targetRecord(uint32_t target) {
    Bytes record;
    // The top two bits give the digit and the shift brings up the next one. Target 4102 has
    // nonzero digits at k = 9, 14 and 15, which become 153, 193 and 202.
    for (int k = 0; k < 16; ++k, target <<= 2) record.push_back(uint8_t(80 + 8 * k + (target >> 30)));
    return record;
}

// Counts run in units from the one after the jump. A short code is 32 + count, but 32 and 31 stand
// for recent targets 0 and 1, so counts 0 and -1 go out as 160 with offset + 32 in stream 2. A
// near code is 65 + list index, or 78 on a miss, with a record in stream 3. Its six-byte form
// holds 2 * |count|, plus 1 if backward, in base 4 with 4k added to digit k: 3 back is 7, ending
// in 17, 23.
std::vector<BranchCase> branchCases() {
    return {
        {"short jump with offset 0 has count 0 and is explicit", concat({inc, jmpShort(0), inc}),
         {{1, {160}}, {2, {32}}}},
        {"short jump to itself has count -1 and is explicit", concat({inc, inc, jmpShort(-2), inc}),
         {{1, {160}}, {2, {30}}}},
        {"short jump forward over two units", concat({inc, jmpShort(2), inc, inc, inc}), {{1, {34}}}},
        {"short jump backward over three units", concat({inc, inc, inc, inc, jmpShort(-4)}), {{1, {29}}}},
        {"short jump to a suspect unit is explicit", concat({inc, jmpShort(0), {0x37}}),
         {{1, {160}}, {2, {32}}}},
        {"short jump out of the buffer is explicit", concat({inc, jmpShort(100)}), {{1, {160}}, {2, {132}}}},
        {"short jump to recent targets 0 and 1",
         concat({inc, jmpShort(6), jmpShort(5), jmpShort(2), jmpShort(0), inc, inc, inc}),
         {{1, {35, 35, 31, 32}}}},
        {"first near branch to offset 0 hits recent target 0", jmpNear(-5), {{4, {65}}}},
        {"near branch counted in units forward", concat({inc, jmpNear(2), inc, inc, inc}),
         {{4, {78}}, {3, {0, 4, 8, 12, 17, 20}}}},
        {"near branch counted in units backward", concat({inc, inc, inc, jmpNear(-7)}),
         {{4, {78}}, {3, {0, 4, 8, 12, 16 + 1, 20 + 3}}}},
        {"near branch out of the buffer spells its target", concat({inc, jmpNear(4096)}),
         {{4, {78}}, {3, targetRecord(6 + 4096)}}},
        {"conditional near branch", concat({inc, {0x0F, 0x84, 0x01, 0x00, 0x00, 0x00}, inc, inc}),
         {{4, {78}}, {3, {0, 4, 8, 12, 16, 20 + 2}}}},
    };
}

class BranchCaseTest : public testing::TestWithParam<BranchCase> {};

TEST_P(BranchCaseTest, CodesTheTargetAndRestoresTheOffset) {
    const BranchCase& c = GetParam();
    auto split = parseOnce(c.input);
    for (int k = 1; k <= 4; ++k) {
        auto expected = c.streams.find(k);
        // A stream the case doesn't name must be empty, so a stray record or explicit offset fails
        // too.
        const Bytes want = expected == c.streams.end() ? Bytes{} : expected->second;
        EXPECT_EQ((*split)->streams[k], want) << "stream " << k;
    }
    EXPECT_EQ(rebuild((*split)->streams, split->n), c.input);
}

INSTANTIATE_TEST_SUITE_P(Sites, BranchCaseTest, testing::ValuesIn(branchCases()),
                         testing_support::NameFromField());

TEST(RecentTargetsTest, KeepsThirteenTargetsMostRecentFirst) {
    RecentTargets recent;
    // A fresh list already finds target 0 at the front, which is why a first near jump to offset 0
    // codes as 65.
    EXPECT_EQ(recent.find(0), 0);
    for (uint32_t t = 1; t <= 14; ++t) recent.moveToFront(recent.find(t), t);
    EXPECT_EQ(recent.at(0), 14u);
    EXPECT_EQ(recent.at(12), 2u);
    // A miss returns the list size, and moveToFront with that index drops the oldest entry.
    EXPECT_EQ(recent.find(1), RecentTargets::size);
    recent.moveToFront(recent.find(5), 5);
    EXPECT_EQ(recent.at(0), 5u);
    EXPECT_EQ(recent.at(1), 14u);
    // Target 5 came from index 9, so only the entries in front of it move back by one; 4 stays at
    // 10.
    EXPECT_EQ(recent.at(9), 6u);
    EXPECT_EQ(recent.at(10), 4u);
}

TEST(BranchCodingTest, FourteenTargetsPushTheFirstOutOfTheList) {
    // Near jumps out of the buffer to 14 different targets, then again to the second and
    // the first: the second is the last list entry (index 12), the first has dropped out.
    std::vector<uint32_t> targets;
    Bytes input;
    auto jumpTo = [&](uint32_t target) {
        // The offset is taken from the end of the jump about to be appended, so the targets stay
        // fixed as the input grows.
        input = concat({input, jmpNear(int32_t(target - uint32_t(input.size() + 5)))});
    };
    for (uint32_t i = 0; i < 14; ++i) targets.push_back(0x10000 + 0x100 * i);
    for (uint32_t t : targets) jumpTo(t);
    jumpTo(targets[1]);
    jumpTo(targets[0]);
    auto split = parseOnce(input);
    Bytes codes(14, 78);
    codes.push_back(77);
    codes.push_back(78);
    EXPECT_EQ((*split)->streams[4], codes);
    // Fifteen misses write a sixteen-byte record each; the one hit writes none.
    EXPECT_EQ((*split)->streams[3].size(), 15 * 16u);
    EXPECT_EQ(rebuild((*split)->streams, split->n), input);
}

TEST(BranchCodingTest, DamagedBranchCodesEndWithAnError) {
    auto split = parseOnce(concat({inc, jmpShort(2), inc, inc, inc, jmpNear(2), inc, inc, inc}));
    struct Damage {
        int stream;
        Bytes bytes;
    };
    const Damage damages[] = {
        {1, {32 + 100}},            // count past the last unit
        {1, {uint8_t(32 - 50)}},    // count before the first unit
        {1, {}},                    // missing code
        {4, {60}},                  // not a near code
        {3, {}},                    // record missing
        {3, {0, 4, 8, 12, 16 + 1}}, // truncated record
        {3, {0, 4, 8, 12, 16 + 1, 20, 0}},  // a byte left over
    };
    for (const Damage& damage : damages) {
        // A fresh copy for each case keeps the other streams intact, so the throw comes from this
        // damage alone.
        ExeStreams streams = (*split)->streams;
        streams[damage.stream] = damage.bytes;
        EXPECT_ANY_THROW(rebuild(streams, split->n)) << "stream " << damage.stream;
    }
}

}  // namespace
