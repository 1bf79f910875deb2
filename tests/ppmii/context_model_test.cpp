/*
 * Checks the context model from its inside and through whole streams: the state after a start,
 * single update steps, round trips, pruning when the pool is full, virtual symbols, reuse, two
 * engines side by side and damaged input. Most tests share one engine, so each stream begins with
 * start(), then binds a file to the coder, codes symbol by symbol and finishes the coder before
 * the file is closed. Decoding needs the same order and memory size as encoding, because both
 * sides build the same model as they go. Tests on corpus files are skipped if the corpus is
 * absent.
 */
#include "ppmii/context_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "ppmii/model_checker.h"
#include "ppmii/model_types.h"
#include "ppmii/range_coder.h"
#include "support/case_names.h"
#include "support/test_support.h"

namespace {

using namespace ppmii;
using Bytes = std::vector<unsigned char>;
using testing_support::ScratchDir;

// One engine for the whole test program, reused for every stream as a worker reuses its own.
ContextModel& engine() {
    // Built on the first call and kept until the program ends. Model state and the `restored` flag
    // outlive a test, so a test must set up whatever it relies on.
    static const std::unique_ptr<ContextModel> model = std::make_unique<ContextModel>();
    return *model;
}

// Codes bytes with encodeSymbol, a virtual space after every byte in `spaceAfter`.
Bytes encodeBytes(const Bytes& input, int order, int memoryMb, const std::string& path, int spaceAfter = -1) {
    {
        // The block ends the life of the file object before the finished stream is read back by
        // name.
        DiskFile out;
        out.open(path.c_str(), true, false);
        engine().start(order, memoryMb, true);
        engine().coder.bind(out);
        for (unsigned char b : input) {
            engine().encodeSymbol(b);
            // The default of -1 equals no byte value, so no virtual symbol is added then. The
            // decoder must make the same call after the same byte, or the two models part.
            if (b == spaceAfter) engine().walkVirtualSymbol(0x20);
        }
        engine().coder.finishEncoding();
        out.close();
    }
    return testing_support::readWholeFile(path);
}

// Mirrors encodeBytes and has to be given the same order, memory and spaceAfter. The loop looks
// for no end mark, so the caller supplies the number of symbols.
Bytes decodeBytes(size_t length, int order, int memoryMb, const std::string& path, int spaceAfter = -1) {
    DiskFile in;
    in.open(path.c_str(), false, false);
    engine().start(order, memoryMb, false);
    engine().coder.bind(in);
    engine().coder.startDecoding();
    Bytes out;
    for (size_t i = 0; i < length; ++i) {
        int b = engine().decodeSymbol();
        out.push_back(static_cast<unsigned char>(b));
        if (b == spaceAfter) engine().walkVirtualSymbol(0x20);
    }
    engine().coder.finishDecoding();
    EXPECT_EQ(in.tell(), in.size()) << "the decoder reads exactly the encoder's bytes";
    in.close();
    return out;
}

Bytes corpusSlice(const std::string& name, size_t offset, size_t length) {
    Bytes all = testing_support::readWholeFile(testing_support::corpusFile(name));
    // The offset is clamped first so that the subtraction below cannot wrap. An offset past the
    // end gives an empty slice; a length that is too long stops at the end of the file.
    offset = std::min(offset, all.size());
    length = std::min(length, all.size() - offset);
    return Bytes(all.begin() + long(offset), all.begin() + long(offset + length));
}

TEST(ContextModel, StartsWithARootOfAllSymbols) {
    engine().start(8, 1, true);
    Context* root = engine().model.root;
    EXPECT_EQ(engine().model.minContext, root);
    // maxIndex is the index of the last state, one less than their number: 255 for 256 symbols.
    // With each frequency at 1, the total is 256.
    EXPECT_EQ(root->maxIndex, 255);
    EXPECT_EQ(root->freqTotal, 256);
    EXPECT_EQ(root->suffix, 0u);
    EXPECT_EQ(root->flags, kHighSymbols | kRescaled | kRecentIndexMask);
    State* s = engine().statesOf(root);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(s[i].symbol, i);
        ASSERT_EQ(s[i].freq, 1);
        const uint32_t successor = s[i].successor;  // a packed field: copy before comparing
        ASSERT_EQ(successor, 0u);
    }
    EXPECT_EQ(engine().model.escCount, 1);
    EXPECT_EQ(engine().model.orderMean, 192);
    EXPECT_EQ(engine().model.runLength, -8);
}

TEST(ContextModel, NewSymbolEntersAtPositionFive) {
    // After "xa".."xg" the context "x" holds seven symbols; the eighth goes to position 5.
    ScratchDir dir;
    std::string text;
    for (int round = 0; round < 3; ++round)
        for (char c : std::string("abcdefg")) text += std::string("x") + c;
    // 'x' has been followed by a to g, seven symbols; 'z' is the eighth, which makes maxIndex 7.
    text += "xz";
    Bytes input(text.begin(), text.end());
    engine().start(2, 1, true);
    DiskFile out;
    out.open((dir / "p").string().c_str(), true, false);
    engine().coder.bind(out);
    for (unsigned char b : input) engine().encodeSymbol(b);
    // Find the order-1 context of 'x': the root's state for 'x' leads to it.
    State* x = engine().findState(engine().model.root, 'x');
    const uint32_t successor = x->successor;
    // A successor need not refer to a context, so this is checked before contextAt uses it.
    ASSERT_TRUE(engine().isContext(successor));
    Context* cx = engine().contextAt(successor);
    ASSERT_EQ(cx->maxIndex, 7);
    EXPECT_EQ(engine().statesOf(cx)[5].symbol, 'z');
    EXPECT_EQ(recentIndex(cx), 5);
    // The model was inspected in the middle of a stream; this only ends it in order, and the
    // written bytes are not looked at.
    engine().coder.finishEncoding();
    out.close();
}

TEST(ContextModel, RescaleAtMaxOrderDropsZerosAndGoesInline) {
    engine().start(4, 1, true);
    engine().model.codingOrder = engine().model.maxOrder;  // adder 0: frequencies of 1 become 0
    uint32_t r = engine().memory.allocContext();
    Context* c = engine().contextAt(r);
    // A context with three states is built by hand, so that the frequencies going into rescale are
    // known exactly.
    c->maxIndex = 2;
    c->flags = 0;
    c->suffix = engine().refOf(engine().model.root);
    c->stats = engine().memory.allocUnits(2);
    State* s = engine().statesOf(c);
    s[0] = State{'a', 1, 0};
    s[1] = State{'b', 250, 0};
    s[2] = State{'c', 1, 0};
    // The total must agree with the states: 1 + 250 + 1.
    c->freqTotal = 252;
    // rescale works around the state found last, so it must point into this context's array before
    // the call.
    engine().model.foundState = &s[1];
    engine().rescale(c);
    ASSERT_EQ(c->maxIndex, 0) << "the two states of frequency 1 fell to 0 and were dropped";
    // A lone state is kept inside the context itself, so it is read through oneState; `s` must not
    // be used after this point.
    State* st = oneState(c);
    EXPECT_EQ(st->symbol, 'b');
    // Halving 250 gives 125, and the formula then yields 252 / 3 = 84, which is over the limit of
    // 44.
    EXPECT_EQ(st->freq, 44) << "(2 * 125 + 3 - 1) / 3 is clipped to 44";
    // foundState has to follow the state to its new place, or it would still point into the array
    // the context gave up.
    EXPECT_EQ(engine().model.foundState, st);
    EXPECT_EQ(c->flags, kHighSymbols);
}

struct RoundTripCase {
    const char* file;
    size_t offset;
    size_t length;
    int order;
    int memoryMb;
    // Whether encoding is expected to run out of its pool and set `restored`; the test checks both
    // outcomes.
    bool fillsMemory;
};

// "english_kjv_pentateuch_txt_at_0_o2_m16": which slice, order and memory a case codes.
std::string roundTripName(const testing::TestParamInfo<RoundTripCase>& info) {
    // Test names must be unique within a suite. The length is not part of the name, so two cases
    // that differ only in length would clash.
    const RoundTripCase& c = info.param;
    return testing_support::caseName(std::string(c.file) + " at " + std::to_string(c.offset) + " o" +
                                     std::to_string(c.order) + " m" + std::to_string(c.memoryMb));
}

// GoogleTest finds this overload by argument type and prints a failing case in words instead of
// raw bytes.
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
    // The flag may still be set from an earlier stream on the shared engine, so it is cleared
    // here.
    engine().restored = false;
    Bytes packed = encodeBytes(input, c.order, c.memoryMb, path);
    // Copied now, because decoding below runs on the same engine and fills the same size of pool.
    const bool restored = engine().restored;
    // This has to come before decodeBytes, whose start() replaces the encoder's model.
    EXPECT_TRUE(modelIsSound(engine())) << "pruning left a context behind its freed suffix";
    EXPECT_LT(packed.size(), input.size());
    EXPECT_EQ(decodeBytes(input.size(), c.order, c.memoryMb, path), input);
    EXPECT_EQ(restored, c.fillsMemory);
}

// The 16 MB cases cover orders 2 to 256 on text, machine code and sound without filling the pool;
// the 1 MB cases use enough text to fill it.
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

// File, order and memory are the whole case here, so the name is unique as long as the cases are.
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
        engine().start(c.order, c.memoryMb, true);
        engine().coder.bind(out);
        for (size_t i = 0; i < input.size(); ++i) {
            // Cleared before every symbol, so a set flag afterwards means that this very byte
            // caused a pruning.
            engine().restored = false;
            engine().encodeSymbol(input[i]);
            if (!engine().restored) continue;
            ++prunings;
            // Checked at once, since later symbols could change the tree again and hide which
            // pruning broke it.
            ASSERT_TRUE(modelIsSound(engine())) << "after the pruning at byte " << i;
        }
        engine().coder.finishEncoding();
        out.close();
    }
    // Without a single pruning the loop would have checked nothing and the test would pass for no
    // reason.
    EXPECT_GT(prunings, 0);
    // The decoder has to prune at the same symbols as the encoder; if it did not, its output would
    // differ from there on.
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
    // A virtual space follows each newline. The second stream, without them, shows that they have
    // an effect at all.
    Bytes packed = encodeBytes(input, 6, 8, path, '\n');
    Bytes plain = encodeBytes(input, 6, 8, (dir / "q").string());
    EXPECT_NE(packed, plain) << "the virtual symbols change the model";
    // The virtual spaces steer the model but never appear in the output, so the result is the
    // plain input.
    EXPECT_EQ(decodeBytes(input.size(), 6, 8, path, '\n'), input);
}

TEST(ContextModel, SecondStreamStartsFromACleanModel) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    Bytes a = corpusSlice("english-fortunes.txt", 0, 50000);
    Bytes b = corpusSlice("russian-cp866.txt", 0, 20000);
    ScratchDir dir;
    // The same slice is coded before and after a larger one that leaves the pool full of other
    // contexts. Any remnant that influenced coding would change the second result.
    Bytes first = encodeBytes(b, 16, 1, (dir / "1").string());
    encodeBytes(a, 16, 1, (dir / "2").string());  // fills and prunes the same pool
    Bytes again = encodeBytes(b, 16, 1, (dir / "3").string());
    EXPECT_EQ(first, again);
    // Many starts in one run (the estimator tables are reset lazily, by generations).
    for (int i = 0; i < 300; ++i) engine().start(16, 1, true);
    EXPECT_EQ(encodeBytes(b, 16, 1, (dir / "4").string()), first);
    // Stream 3 was written before the many starts, so this also shows that the decoder does not
    // depend on the engine's past.
    EXPECT_EQ(decodeBytes(b.size(), 16, 1, (dir / "3").string()), b);
}

// Two engines coding at the same time, symbol by symbol in turn, write what each writes
// alone: nothing of one engine's state is shared with the other.
TEST(ContextModel, TwoEnginesAtOnceShareNothing) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    const Bytes a = corpusSlice("english-fortunes.txt", 0, 40000);
    const Bytes b = corpusSlice("binary-x64-libz.so", 0, 40000);
    ScratchDir dir;
    // The reference streams come from the shared engine, one after the other, with the same orders
    // and pool sizes as the pair below.
    const Bytes aliceAlone = encodeBytes(a, 8, 1, (dir / "a").string());
    const Bytes bobAlone = encodeBytes(b, 24, 2, (dir / "b").string());
    {
        // The two differ in order and pool size, 8 with 1 MB against 24 with 2 MB, so a shared
        // setting or table would show in the output.
        auto alice = std::make_unique<ContextModel>();
        auto bob = std::make_unique<ContextModel>();
        DiskFile outA, outB;
        outA.open((dir / "a2").string().c_str(), true, false);
        outB.open((dir / "b2").string().c_str(), true, false);
        alice->start(8, 1, true);
        bob->start(24, 2, true);
        alice->coder.bind(outA);
        bob->coder.bind(outB);
        // One index serves both inputs, so the slices must have the same length.
        for (size_t i = 0; i < a.size(); ++i) {
            alice->encodeSymbol(a[i]);
            bob->encodeSymbol(b[i]);
        }
        alice->coder.finishEncoding();
        bob->coder.finishEncoding();
        outA.close();
        outB.close();
    }
    EXPECT_EQ(testing_support::readWholeFile(dir / "a2"), aliceAlone);
    EXPECT_EQ(testing_support::readWholeFile(dir / "b2"), bobAlone);
}

// Damaged input may decode to wrong bytes or end with the archiver's error, never crash,
// hang or leave the byte range. The undamaged stream goes through the same loop first.
TEST(ContextModel, DamagedStreamsEndWithoutACrash) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    Bytes input = corpusSlice("english-kjv-pentateuch.txt", 0, 6000);
    ScratchDir dir;
    std::string path = (dir / "p").string();
    Bytes packed = encodeBytes(input, 8, 1, path);
    // A change to one byte of the packed stream: `value` is XORed in at `position`. "none" and
    // "all ones" are told apart by name and ignore both fields.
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
            // The whole stream becomes 0xFF, not just one byte.
            std::fill(bad.begin(), bad.end(), 0xFF);
        } else if (!undamaged) {
            // XOR with 0 would change nothing, so a value of 0 flips the top bit instead, as in
            // the "middle" case; 0xFF inverts the whole byte.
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
            // Order and memory match the encoding, so the damage is the only difference between
            // the two sides. The start also clears what the previous damaged stream left in the
            // model.
            engine().start(8, 1, false);
            engine().coder.bind(in);
            engine().coder.startDecoding();
            for (size_t i = 0; i < symbols; ++i) {
                const int symbol = engine().decodeSymbol();
                ASSERT_GE(symbol, 0) << d.name << ", symbol " << i;
                ASSERT_LE(symbol, 255) << d.name << ", symbol " << i;
                decoded.push_back(static_cast<unsigned char>(symbol));
            }
        } catch (const OrvikError& error) {
            failed = true;  // ending with the archiver's error is a valid outcome
            // An error without a text would tell the user nothing, so the message must not be
            // empty.
            EXPECT_NE(std::string(error.what()), "") << d.name;
        }
        // Reached after a normal end and after an error alike. finishDecoding is left out, because
        // a damaged stream may stop anywhere.
        in.close();
        // Only the intact stream has a known result: no error and all 6000 bytes back. For the
        // others, ending within the byte range or with the error is enough.
        if (undamaged) {
            ASSERT_FALSE(failed);
            ASSERT_EQ(decoded, input);
        }
    }
}

}  // namespace
