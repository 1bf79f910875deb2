// The suffix tree over small windows, checked after every symbol: counts, hash, suffix
// links and one leaf per window suffix, while suffixes are removed and nodes merged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ppmstar/suffix_tree.h"

namespace {

// The last two limits are derived as a quarter of the total limit and three quarters of the head
// limit. The defaults give 4096 and 72, the same four numbers as preset 0; 1024 and 12 give 256
// and 9.
TreeLimits testLimits(int32_t totalLimit = 16384, int32_t headLimit = 96) {
    return TreeLimits{totalLimit, headLimit, totalLimit / 4, headLimit * 3 / 4};
}

// What appendSymbol does to the tree alone.
void append(SuffixTree& tree, uint8_t c) {
    // The byte must be in the window before insertSymbol runs, at the position head still has;
    // insertSymbol then moves head on. The mask turns the ever-growing position into an index into
    // the ring.
    tree.window.bytes[uint32_t(tree.window.head) & tree.window.mask] = c;
    tree.insertSymbol(c);
    // At most mask suffixes stay in the tree. With 16 window bytes the mask is 15, so the 16th
    // symbol makes the difference 16 and the oldest suffix goes, leaving tail at 1.
    if (tree.window.head - tree.window.tail > int32_t(tree.window.mask)) tree.dropOldestSuffix();
}

std::vector<uint8_t> randomBytes(size_t n, int alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Uses the first `alphabet` letters from 'a' on; a small alphabet makes repeated contexts, and
    // so splits, frequent.
    for (auto& b : v) b = uint8_t('a' + rng() % uint32_t(alphabet));
    return v;
}

std::vector<uint8_t> fromText(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> repeatedText(size_t n) {
    const std::string verse =
        "In the beginning God created the heaven and the earth. And the earth was without form, "
        "and void; and darkness was upon the face of the deep. ";
    // Nothing varies between the verses, so the text repeats exactly.
    std::string s;
    while (s.size() < n) s += verse;
    return fromText(s.substr(0, n));
}

// Runs whose lengths vary, so that edges are split at many depths and nodes merge again.
std::vector<uint8_t> ragged(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const uint8_t b = uint8_t('a' + rng() % 3);
        // A run has 0 to 8 bytes, and neighbouring runs of the same letter join into longer ones.
        // The second condition stops exactly at n in the middle of a run.
        for (uint32_t k = rng() % 9; k-- && v.size() < n;) v.push_back(b);
    }
    return v;
}

struct TreeCase {
    const char* name;
    int windowBits;
    std::vector<uint8_t> input;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name << ", " << c.input.size() << " bytes, window 2^" << c.windowBits;
}

std::vector<TreeCase> treeCases() {
    return {
        {"binary_alphabet_window16", 4, randomBytes(3000, 2, 1)},
        {"three_symbols_window32", 5, randomBytes(3000, 3, 2)},
        {"four_symbols_window64", 6, randomBytes(4000, 4, 3)},
        {"one_byte_run_window16", 4, std::vector<uint8_t>(500, 'x')},
        {"text_window64", 6, repeatedText(4000)},
        {"text_window256", 8, repeatedText(3000)},
        {"ragged_runs_window32", 5, ragged(4000, 4)},
        {"all_byte_values_window256", 8, [] {
             std::mt19937 rng(5);
             std::vector<uint8_t> v(3000);
             for (auto& b : v) b = uint8_t(rng());
             return v;
         }()},
        {"period_seven_window16", 4, [] {
             std::vector<uint8_t> v;
             // The literal has seven letters, so i % 7 never reaches its terminating zero.
             for (int i = 0; i < 1000; ++i) v.push_back(uint8_t("abcabdc"[i % 7]));
             return v;
         }()},
    };
}

class TreeInvariants : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeInvariants, HoldAfterEverySymbol) {
    const TreeCase& c = GetParam();
    SuffixTree tree;
    tree.start(c.windowBits, testLimits());
    // The empty tree has to satisfy the checks as well.
    ASSERT_EQ(tree.checkInvariants(), "");
    for (size_t i = 0; i < c.input.size(); ++i) {
        append(tree, c.input[i]);
        const std::string fault = tree.checkInvariants();
        // Stops at the first symbol that breaks a rule, since later faults would mostly follow
        // from it.
        ASSERT_EQ(fault, "") << "after symbol " << i;
    }
    // Holds because every input is longer than its window: 3000 symbols in a window of 16 leave
    // tail at 3000 - 15 = 2985.
    EXPECT_EQ(tree.window.tail, int32_t(c.input.size()) - int32_t(tree.window.mask));
}

// Low limits make halving and the room-making of every insertion run often (the total
// limit stays above 2 x 256: halving never takes a count of 2 lower).
TEST_P(TreeInvariants, HoldUnderLowCountLimits) {
    const TreeCase& c = GetParam();
    SuffixTree tree;
    tree.start(c.windowBits, testLimits(1024, 12));
    for (size_t i = 0; i < c.input.size(); ++i) {
        append(tree, c.input[i]);
        ASSERT_EQ(tree.checkInvariants(), "") << "after symbol " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SmallWindows, TreeInvariants, testing::ValuesIn(treeCases()),
                         [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(SuffixTree, RunOfOneByteStaysOnOneEdge) {
    SuffixTree tree;
    tree.start(16, testLimits());
    append(tree, 'x');
    const int nodesAfterFirst = tree.liveNodes();
    for (int i = 0; i < 1000; ++i) {
        append(tree, 'x');
        EXPECT_EQ(tree.activeNode, kRoot);
        // Each further 'x' only matches one byte more along the single edge, so no node is made
        // and the pending match grows: 1 after the second 'x', 1000 after the last. The run is far
        // shorter than the window, so nothing is removed.
        EXPECT_EQ(tree.activeLength, i + 1);
    }
    EXPECT_EQ(tree.liveNodes(), nodesAfterFirst);
    EXPECT_EQ(tree.childCount(kRoot), 1);
}

TEST(SuffixTree, SplitGivesLeafThreeAndNewLeafTwo) {
    SuffixTree tree;
    tree.start(16, testLimits());
    // The first 'a' makes a leaf, the second only matches along its edge, and 'b' then differs
    // after one matched byte, which forces the split.
    for (uint8_t c : fromText("aab")) append(tree, c);
    // "a" splits the leaf edge of "aa...": node "a" with the old leaf (count 3) and "b" (2).
    const NodeRef a = tree.findChild(kRoot, 'a');
    ASSERT_NE(a, kNone);
    ASSERT_FALSE(tree.isLeaf(a));
    EXPECT_EQ(tree.node(a).depth, 1);
    const NodeRef oldLeaf = tree.findChild(a, 'a');
    const NodeRef newLeaf = tree.findChild(a, 'b');
    ASSERT_TRUE(tree.isLeaf(oldLeaf));
    ASSERT_TRUE(tree.isLeaf(newLeaf));
    EXPECT_EQ(tree.link(oldLeaf).count, 3);
    EXPECT_EQ(tree.link(newLeaf).count, 2);
    EXPECT_EQ(tree.node(a).total, 5);
    EXPECT_EQ(tree.checkInvariants(), "");
}

TEST(SuffixTree, NewLeafGoesBehindBiggerChildrenOnlyWhenHeadIsOverSix) {
    // 6 and 7 are the two sides of the threshold: at 6 the new leaf still becomes the first child,
    // at 7 it does not.
    for (int16_t headCount : {6, 7}) {
        SuffixTree tree;
        tree.start(16, testLimits());
        for (uint8_t c : fromText("ab")) append(tree, c);
        const NodeRef head = tree.node(kRoot).firstChild;
        tree.link(head).count = headCount;
        // New children start with count 2, so the total has to rise by headCount - 2 to remain the
        // sum of the child counts: for 7 it goes from 4 to 9.
        tree.node(kRoot).total = int16_t(tree.node(kRoot).total + headCount - 2);
        append(tree, 'c');
        const NodeRef c = tree.findChild(kRoot, 'c');
        const NodeRef first = tree.node(kRoot).firstChild;
        if (headCount > 6)
            EXPECT_NE(first, c) << "head count " << headCount;
        else
            EXPECT_EQ(first, c) << "head count " << headCount;
        EXPECT_EQ(tree.checkInvariants(), "");
    }
}

TEST(SuffixTree, HalvingRoundsUpAndResetsEscapes) {
    SuffixTree tree;
    tree.start(16, testLimits());
    for (uint8_t c : fromText("abc")) append(tree, c);
    tree.link(tree.findChild(kRoot, 'a')).count = 5;
    // Matches the counts 5 + 2 + 2, so the node is consistent before halving.
    tree.node(kRoot).total = 9;
    tree.node(kRoot).escapeRun = 3;
    // A count of 5 becomes 3, while the counts of 2 stay at 2. The total is the sum of the new
    // counts, 3 + 2 + 2 = 7, and not half of 9.
    tree.halve(kRoot);
    EXPECT_EQ(tree.link(tree.findChild(kRoot, 'a')).count, 3);
    EXPECT_EQ(tree.link(tree.findChild(kRoot, 'b')).count, 2);
    EXPECT_EQ(tree.node(kRoot).total, 7);
    EXPECT_EQ(tree.node(kRoot).escapeRun, 0);
}

TEST(SuffixTree, RemovalStartsWhenHeadReachesWindowSize) {
    SuffixTree tree;
    tree.start(16, testLimits());
    std::mt19937 rng(9);
    for (int i = 0; i < 65536 + 100; ++i) {
        append(tree, uint8_t('a' + rng() % 4));
        // Here the mask is 65535, so the first 65535 symbols remove nothing and the 65536th moves
        // tail to 1. After the last of the 65636 symbols tail is 101.
        if (tree.window.head < 65536)
            ASSERT_EQ(tree.window.tail, 0);
        else
            ASSERT_EQ(tree.window.tail, tree.window.head - 65535);
    }
    // Checked once, after 101 removals, and not after every symbol as in the small-window tests.
    EXPECT_EQ(tree.checkInvariants(), "");
}

}  // namespace
