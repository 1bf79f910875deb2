#pragma once
// The PPM* engine of orvik-exp: one object per stream being coded (several may run at
// once on different threads; nothing here is shared). It owns the window and suffix tree,
// the side tables, the adaptive counters and the per-symbol coding state, and codes bytes
// through a range coder handed in by the caller. It never prints.
#include <cstdint>

#include "ppmstar/adaptive_counters.h"
#include "ppmstar/counter_indices.h"
#include "ppmstar/presets.h"
#include "ppmstar/side_tables.h"
#include "ppmstar/suffix_tree.h"

class RangeCoder;

// A decaying per-symbol recency average; its growth step doubles value up to shift 6.
struct RecencyRecord {
    uint64_t value;
    uint8_t shift;
    uint8_t countdown;

    void grow() {
        if (shift < 6 && --countdown == 0) {
            value *= 2;
            ++shift;
            countdown = uint8_t(1u << shift);
        }
    }
};

class PpmEngine {
public:
    // Window sizes the engine accepts (2^20..2^24) and the scan depths (0..32).
    static constexpr int kMinWindowLog = 20, kMaxWindowLog = 24, kMaxScanDepth = 32;

    // Prepares the engine for one stream of streamLength bytes.
    void startEngine(int windowLog, uint64_t streamLength, int scanDepth, const Preset& preset);
    // Enters byte c into the window, the tree and the side tables after it was coded.
    void appendSymbol(uint8_t c);
    // Frees the big tables (the object can be started again).
    void releaseEngine();
    // Frees the window-sized tables only; the fixed ones (about 61 MB) stay for the next
    // start, which clears them instead of allocating and faulting them in again.
    void releaseWindow();

    // Codes byte a; with the coder's dryRun set it walks and updates without output.
    void encodePpmSymbol(RangeCoder& coder, uint8_t a);
    // Decodes one byte; raises "compressed data is damaged" when the input names none.
    uint8_t decodePpmSymbol(RangeCoder& coder);

    // The tree and its window, for tests and tools that inspect the engine.
    const SuffixTree& suffixTree() const { return tree; }
    // Window size chosen for a stream: a power of two covering min(2^windowLog, length),
    // never below 65,536.
    static int windowBitsFor(int windowLog, uint64_t streamLength);

private:
    template <bool decoding>
    int codeSymbol(RangeCoder& coder, int a);
    void prepareSymbol();
    // The deterministic stage's candidate search; returns the best point inside an edge.
    TreePoint bestDeterministic() const;
    // From a point inside an edge down the suffix chain to the first point at a node.
    NodeRef branchingContext(TreePoint from) const;
    // Among n and up to 128 of its suffix ancestors, the context to code in.
    NodeRef chooseContext(NodeRef n) const;
    // scan holds the same symbol's child in each suffix context (findSuffixChildren).
    int32_t childFrequency(NodeRef x, NodeRef n, int64_t estimates, const NodeRef* scan);
    // For every visited child, its symbol's child in each scanned suffix context, found
    // context by context for all children at once so that their memory reads overlap.
    void findSuffixChildren(int visited);
    // The suffix contexts of n that childFrequency scans (at most scanDepth), into suffixScan.
    void collectSuffixScan(NodeRef n);
    int32_t recencyAdjust(NodeRef x, int32_t a);
    ContextShape shapeOf(NodeRef n) const;
    void noteCoded(uint8_t a);  // prevSeen, lastSeen and the order-2 table

    SuffixTree tree;
    SideTables side;
    CounterTables counters;

    // Preset values and settings for the stream.
    int32_t totalLimit = 0;
    float weightOwn = 0, weightSuffix = 0;
    int32_t maxShift = 0;
    const uint8_t* classTable = nullptr;
    int scanDepth = 0;

    // Exclusions: a symbol is masked while maskStamp[s] equals symbolStamp, raised at the
    // start of every symbol. Both only count up, across streams too.
    uint32_t maskStamp[256] = {};
    uint32_t symbolStamp = 0;

    // Coding history: c1 the newest coded symbol, k1..k4 their classes (0..4), top2 the top
    // two bits of c4..c1 (c1's lowest), pair = c2 * 256 + c1.
    uint8_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    uint8_t k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    uint8_t top2 = 0;
    uint16_t pair = 0;
    uint8_t order2Table[65536] = {};  // the last symbol coded after each pair
    uint8_t order2Guess = 0;          // order2Table[pair] at the start of the symbol
    int32_t lastSeen[256] = {};       // head when each symbol was last coded
    int32_t prevSeen[256] = {};       // and the time before
    RecencyRecord recency[256] = {};
    NodeRef prevNode = kDummy;        // context that coded the previous symbol
    uint8_t prevSymbol = 32;
    uint32_t detRun = 0;              // consecutive deterministic hits

    CounterContext features{};        // index inputs, filled at every preparation

    // Scratch of the context being coded: per visited child its frequency, its four
    // symbol counters and their estimates, in visiting order.
    struct VisitedChild {
        NodeRef child;
        uint8_t symbol;
        uint32_t freq;
        FreqCounter* counter[4];
        uint32_t estimate[4];
    };
    VisitedChild visitedChildren[256];
    NodeRef suffixScan[kMaxScanDepth];  // suffix nodes of the context being coded
    int suffixScanLength = 0;
    // Per visited child i, its symbol's child in suffix context k at [i * suffixScanLength + k];
    // kNone after the last one found.
    NodeRef suffixChildren[256 * kMaxScanDepth];
};
