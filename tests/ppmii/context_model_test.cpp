#include "ppmii/context_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "ppmii/model_types.h"
#include "ppmii/range_coder.h"
#include "support/case_names.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::ScratchDir;

// Codes bytes with encodeSymbol, a virtual space after every byte in `spaceAfter`.
Bytes encodeBytes(const Bytes& input, int order, int memoryMb, const std::string& path, int spaceAfter = -1) {
    {
        DiskFile out;
        out.open(path.c_str(), true, false);
        startModel(order, memoryMb, true);
        rangeCoder.bind(out);
        for (unsigned char b : input) {
            encodeSymbol(b);
            if (b == spaceAfter) walkVirtualSymbol(0x20);
        }
        rangeCoder.finishEncoding();
        out.close();
    }
    return testing_support::readWholeFile(path);
}

Bytes decodeBytes(size_t length, int order, int memoryMb, const std::string& path, int spaceAfter = -1) {
    DiskFile in;
    in.open(path.c_str(), false, false);
    startModel(order, memoryMb, false);
    rangeCoder.bind(in);
    rangeCoder.startDecoding();
    Bytes out;
    for (size_t i = 0; i < length; ++i) {
        int b = decodeSymbol();
        out.push_back(static_cast<unsigned char>(b));
        if (b == spaceAfter) walkVirtualSymbol(0x20);
    }
    rangeCoder.finishDecoding();
    EXPECT_EQ(in.tell(), in.size()) << "the decoder reads exactly the encoder's bytes";
    in.close();
    return out;
}

Bytes corpusSlice(const std::string& name, size_t offset, size_t length) {
    Bytes all = testing_support::readWholeFile(testing_support::corpusFile(name));
    offset = std::min(offset, all.size());
    length = std::min(length, all.size() - offset);
    return Bytes(all.begin() + long(offset), all.begin() + long(offset + length));
}

TEST(ContextModel, StartsWithARootOfAllSymbols) {
    startModel(8, 1, true);
    Context* root = model.root;
    EXPECT_EQ(model.minContext, root);
    EXPECT_EQ(root->maxIndex, 255);
    EXPECT_EQ(root->freqTotal, 256);
    EXPECT_EQ(root->suffix, 0u);
    EXPECT_EQ(root->flags, 0xC7);
    State* s = statesOf(root);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(s[i].symbol, i);
        ASSERT_EQ(s[i].freq, 1);
        const uint32_t successor = s[i].successor;  // a packed field: copy before comparing
        ASSERT_EQ(successor, 0u);
    }
    EXPECT_EQ(model.escCount, 1);
    EXPECT_EQ(model.orderMean, 192);
    EXPECT_EQ(model.runLength, -8);
}

TEST(ContextModel, NewSymbolEntersAtPositionFive) {
    // After "xa".."xg" the context "x" holds seven symbols; the eighth goes to position 5.
    ScratchDir dir;
    std::string text;
    for (int round = 0; round < 3; ++round)
        for (char c : std::string("abcdefg")) text += std::string("x") + c;
    text += "xz";
    Bytes input(text.begin(), text.end());
    startModel(2, 1, true);
    DiskFile out;
    out.open((dir / "p").string().c_str(), true, false);
    rangeCoder.bind(out);
    for (unsigned char b : input) encodeSymbol(b);
    // Find the order-1 context of 'x': the root's state for 'x' leads to it.
    State* x = findState(model.root, 'x');
    const uint32_t successor = x->successor;
    ASSERT_TRUE(isContext(successor));
    Context* cx = contextAt(successor);
    ASSERT_EQ(cx->maxIndex, 7);
    EXPECT_EQ(statesOf(cx)[5].symbol, 'z');
    EXPECT_EQ(recentIndex(cx), 5);
    rangeCoder.finishEncoding();
    out.close();
}

TEST(ContextModel, RescaleAtMaxOrderDropsZerosAndGoesInline) {
    startModel(4, 1, true);
    model.codingOrder = model.maxOrder;  // adder 0: frequencies of 1 become 0
    uint32_t r = allocContext();
    Context* c = contextAt(r);
    c->maxIndex = 2;
    c->flags = 0;
    c->suffix = refOf(model.root);
    c->stats = allocUnits(2);
    State* s = statesOf(c);
    s[0] = State{'a', 1, 0};
    s[1] = State{'b', 250, 0};
    s[2] = State{'c', 1, 0};
    c->freqTotal = 252;
    model.foundState = &s[1];
    rescale(c);
    ASSERT_EQ(c->maxIndex, 0) << "the two states of frequency 1 fell to 0 and were dropped";
    State* st = oneState(c);
    EXPECT_EQ(st->symbol, 'b');
    EXPECT_EQ(st->freq, 44) << "(2 * 125 + 3 - 1) / 3 is clipped to 44";
    EXPECT_EQ(model.foundState, st);
    EXPECT_EQ(c->flags, 0x80);
}

struct RoundTripCase {
    const char* file;
    size_t offset;
    size_t length;
    int order;
    int memoryMb;
    bool fillsMemory;
};

// "english_kjv_pentateuch_txt_at_0_o2_m16": which slice, order and memory a case codes.
std::string roundTripName(const testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    return testing_support::caseName(std::string(c.file) + " at " + std::to_string(c.offset) + " o" +
                                     std::to_string(c.order) + " m" + std::to_string(c.memoryMb));
}

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.length << " bytes of " << c.file << " from " << c.offset << ", order " << c.order << ", " << c.memoryMb
        << " MB";
}

class ContextModelRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ContextModelRoundTrip, DecodesWhatWasEncoded) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    const RoundTripCase& c = GetParam();
    Bytes input = corpusSlice(c.file, c.offset, c.length);
    ScratchDir dir;
    std::string path = (dir / "p").string();
    modelRestored = false;
    Bytes packed = encodeBytes(input, c.order, c.memoryMb, path);
    const bool restored = modelRestored;
    EXPECT_TRUE(modelIsSound()) << "pruning left a context behind its freed suffix";
    EXPECT_LT(packed.size(), input.size());
    EXPECT_EQ(decodeBytes(input.size(), c.order, c.memoryMb, path), input);
    EXPECT_EQ(restored, c.fillsMemory);
}

INSTANTIATE_TEST_SUITE_P(
    CorpusSlices, ContextModelRoundTrip,
    ::testing::Values(RoundTripCase{"english-kjv-pentateuch.txt", 0, 24000, 2, 16, false},
                      RoundTripCase{"english-kjv-pentateuch.txt", 0, 24000, 5, 16, false},
                      RoundTripCase{"russian-koi8-r.txt", 5000, 24000, 32, 16, false},
                      RoundTripCase{"binary-x64-libz.so", 30000, 24000, 256, 16, false},
                      RoundTripCase{"audio-mono16.wav", 1000, 8000, 5, 16, false},
                      RoundTripCase{"english-fortunes.txt", 0, 150000, 32, 1, true},
                      RoundTripCase{"english-fortunes.txt", 200000, 60000, 256, 1, true}),
    roundTripName);

struct PruningCase {
    const char* file;
    int order;
    int memoryMb;
};

std::string pruningName(const testing::TestParamInfo<PruningCase>& info) {
    const PruningCase& c = info.param;
    return testing_support::caseName(std::string(c.file) + " o" + std::to_string(c.order) + " m" +
                                     std::to_string(c.memoryMb));
}

void PrintTo(const PruningCase& c, std::ostream* os) {
    *os << c.file << ", order " << c.order << ", " << c.memoryMb << " MB";
}

class ContextModelPruning : public ::testing::TestWithParam<PruningCase> {};

// Every pruning must leave a tree whose suffixes are all in the tree: a context whose
// suffix was stranded keeps successors that point at freed units.
TEST_P(ContextModelPruning, EverySuffixStaysInTheTree) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    const PruningCase& c = GetParam();
    Bytes input = testing_support::readWholeFile(testing_support::corpusFile(c.file));
    ScratchDir dir;
    std::string path = (dir / "p").string();
    int prunings = 0;
    {
        DiskFile out;
        out.open(path.c_str(), true, false);
        startModel(c.order, c.memoryMb, true);
        rangeCoder.bind(out);
        for (size_t i = 0; i < input.size(); ++i) {
            modelRestored = false;
            encodeSymbol(input[i]);
            if (!modelRestored) continue;
            ++prunings;
            ASSERT_TRUE(modelIsSound()) << "after the pruning at byte " << i;
        }
        rangeCoder.finishEncoding();
        out.close();
    }
    EXPECT_GT(prunings, 0);
    EXPECT_EQ(decodeBytes(input.size(), c.order, c.memoryMb, path), input);
}

INSTANTIATE_TEST_SUITE_P(SmallPools, ContextModelPruning,
                         ::testing::Values(PruningCase{"russian-cp1251.txt", 6, 1},
                                           PruningCase{"russian-koi8-r.txt", 6, 1},
                                           PruningCase{"binary-x64-libz.so", 16, 1}),
                         pruningName);

TEST(ContextModel, VirtualSymbolsStayInStepOnBothSides) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    Bytes input = corpusSlice("english-kjv-pentateuch.txt", 1000, 12000);
    ScratchDir dir;
    std::string path = (dir / "p").string();
    Bytes packed = encodeBytes(input, 6, 8, path, '\n');
    Bytes plain = encodeBytes(input, 6, 8, (dir / "q").string());
    EXPECT_NE(packed, plain) << "the virtual symbols change the model";
    EXPECT_EQ(decodeBytes(input.size(), 6, 8, path, '\n'), input);
}

TEST(ContextModel, SecondStreamStartsFromACleanModel) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    Bytes a = corpusSlice("english-fortunes.txt", 0, 50000);
    Bytes b = corpusSlice("russian-cp866.txt", 0, 20000);
    ScratchDir dir;
    Bytes first = encodeBytes(b, 16, 1, (dir / "1").string());
    encodeBytes(a, 16, 1, (dir / "2").string());  // fills and prunes the same pool
    Bytes again = encodeBytes(b, 16, 1, (dir / "3").string());
    EXPECT_EQ(first, again);
    // Many starts in one run (the estimator tables are reset lazily, by generations).
    for (int i = 0; i < 300; ++i) startModel(16, 1, true);
    EXPECT_EQ(encodeBytes(b, 16, 1, (dir / "4").string()), first);
    EXPECT_EQ(decodeBytes(b.size(), 16, 1, (dir / "3").string()), b);
}

// Damaged input may decode to wrong bytes or end with the archiver's error, never crash,
// hang or leave the byte range. The undamaged stream goes through the same loop first.
TEST(ContextModel, DamagedStreamsEndWithoutACrash) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    Bytes input = corpusSlice("english-kjv-pentateuch.txt", 0, 6000);
    ScratchDir dir;
    std::string path = (dir / "p").string();
    Bytes packed = encodeBytes(input, 8, 1, path);
    struct Damage {
        const char* name;
        size_t position;
        unsigned char value;
    };
    const Damage damages[] = {{"none", 0, 0},
                              {"first byte", 0, 0xFF},
                              {"middle", packed.size() / 2, 0x00},
                              {"near the end", packed.size() - 9, 0x5A},
                              {"all ones", 3, 0xFF}};
    for (const Damage& d : damages) {
        const bool undamaged = std::string(d.name) == "none";
        Bytes bad = packed;
        if (std::string(d.name) == "all ones") {
            std::fill(bad.begin(), bad.end(), 0xFF);
        } else if (!undamaged) {
            bad[d.position] ^= d.value ? d.value : 0x80;
        }
        testing_support::writeWholeFile(dir / "bad", bad);
        // Damaged streams are read for twice the input: the decoder runs on past the coded
        // bytes too, until the file ends.
        const size_t symbols = undamaged ? input.size() : input.size() * 2;
        Bytes decoded;
        bool failed = false;
        DiskFile in;
        in.open((dir / "bad").string().c_str(), false, false);
        try {
            startModel(8, 1, false);
            rangeCoder.bind(in);
            rangeCoder.startDecoding();
            for (size_t i = 0; i < symbols; ++i) {
                const int symbol = decodeSymbol();
                ASSERT_GE(symbol, 0) << d.name << ", symbol " << i;
                ASSERT_LE(symbol, 255) << d.name << ", symbol " << i;
                decoded.push_back(static_cast<unsigned char>(symbol));
            }
        } catch (const OrvikError& error) {
            failed = true;  // ending with the archiver's error is a valid outcome
            EXPECT_NE(std::string(error.what()), "") << d.name;
        }
        in.close();
        if (undamaged) {
            ASSERT_FALSE(failed);
            ASSERT_EQ(decoded, input);
        }
    }
}

}  // namespace
