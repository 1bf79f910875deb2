// The coding stage's effects on the tree, seen from outside the engine: the hit run cap,
// halving after escapes, sound counts while coding, and virtual symbols in dry run.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An engine fed through a coder in dry run: it walks and updates, and nothing is written.
struct DryEngine {
    std::unique_ptr<PpmEngine> engine = std::make_unique<PpmEngine>();
    std::unique_ptr<RangeCoder> coder = std::make_unique<RangeCoder>();

    explicit DryEngine(uint64_t length, int preset = 0, int scanDepth = 32) {
        coder->setDryRun(true);
        engine->startEngine(22, length, scanDepth, kPresets[preset]);
    }
    void code(uint8_t b) {
        engine->encodePpmSymbol(*coder, b);
        engine->appendSymbol(b);
    }
    const SuffixTree& tree() const { return engine->suffixTree(); }
};

// A run of one byte is predicted deterministically from the root's one edge; the run
// counter of the root stops at 128.
TEST(SymbolCoding, HitRunStopsAt128) {
    DryEngine e(1000);
    for (int i = 0; i < 1000; ++i) {
        e.code('z');
        ASSERT_LE(e.tree().node(kRoot).hitRun, 128);
    }
    EXPECT_EQ(e.tree().node(kRoot).hitRun, 128);
}

// Every new symbol escapes from the root; the fourth escape in a row halves it.
TEST(SymbolCoding, FourthEscapeInARowHalvesTheContext) {
    DryEngine e(100);
    e.code('a');  // order -1: the empty root codes nothing and escapes nothing
    EXPECT_EQ(e.tree().node(kRoot).escapeRun, 0);
    const int expected[] = {1, 2, 3, 0};
    const char* next = "bcde";
    for (int i = 0; i < 4; ++i) {
        e.code(uint8_t(next[i]));
        EXPECT_EQ(e.tree().node(kRoot).escapeRun, expected[i]) << "after " << next[i];
    }
}

// Coding credits, halves and reorders children on top of insertion and removal; the tree
// stays sound throughout, past the point where the window wraps.
TEST(SymbolCoding, TreeStaysSoundWhileCoding) {
    std::mt19937 rng(3);
    const std::string words[] = {"the ", "and ", "of ", "light ", "darkness ", "God ", "said ", "\r\n"};
    Bytes data;
    while (data.size() < 140000) {
        const std::string& w = words[rng() % 8];
        data.insert(data.end(), w.begin(), w.end());
        if (rng() % 16 == 0) data.push_back(uint8_t(rng()));
    }
    // Announced shorter than it is, so that the 65,536-byte window wraps twice.
    DryEngine e(65536, 4);
    for (size_t i = 0; i < data.size(); ++i) {
        e.code(data[i]);
        if (i % 4999 == 0 || i + 1 == data.size()) {
            ASSERT_EQ(e.tree().checkInvariants(), "") << "after symbol " << i;
        }
    }
    EXPECT_GT(e.tree().window.tail, 0);
}

// Virtual symbols: both sides feed them through the encoder in dry run, so a decoder that
// walked the same virtual symbols decodes the real ones that follow.
TEST(SymbolCoding, DryRunSymbolsKeepBothSidesInStep) {
    testing_support::ScratchDir dir;
    const std::string path = (dir / "stream").string();
    const std::string text = "In the beginning God created the heaven and the earth. ";
    Bytes data;
    for (int i = 0; i < 200; ++i) data.insert(data.end(), text.begin(), text.end());
    auto isVirtual = [](size_t i) { return i % 7 == 3; };
    {
        auto engine = std::make_unique<PpmEngine>();
        auto coder = std::make_unique<RangeCoder>();
        DiskFile file;
        file.open(path.c_str(), true, false);
        coder->bind(file);
        engine->startEngine(22, data.size(), 32, kPresets[4]);
        for (size_t i = 0; i < data.size(); ++i) {
            coder->setDryRun(isVirtual(i));
            engine->encodePpmSymbol(*coder, data[i]);
            engine->appendSymbol(data[i]);
        }
        coder->setDryRun(false);
        coder->finishEncoding();
    }
    auto engine = std::make_unique<PpmEngine>();
    auto coder = std::make_unique<RangeCoder>();
    DiskFile file;
    file.open(path.c_str(), false, false);
    coder->bind(file);
    coder->startDecoding();
    engine->startEngine(22, data.size(), 32, kPresets[4]);
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t b = data[i];
        if (isVirtual(i)) {
            coder->setDryRun(true);
            engine->encodePpmSymbol(*coder, b);
            coder->setDryRun(false);
        } else {
            b = engine->decodePpmSymbol(*coder);
            ASSERT_EQ(b, data[i]) << "at " << i;
        }
        engine->appendSymbol(b);
    }
}

}  // namespace
