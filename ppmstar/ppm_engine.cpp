// Start, feeding and release of the PPM* engine for one stream.
#include "ppmstar/ppm_engine.h"

#include <algorithm>
#include <cstring>

// Counts up from 16 bits, so short streams still get 65,536 bytes. With windowLog 22 and 100,000
// bytes, want is 100,000 and the loop stops at 17, a window of 131,072.
int PpmEngine::windowBitsFor(int windowLog, uint64_t streamLength) {
    windowLog = std::clamp(windowLog, kMinWindowLog, kMaxWindowLog);
    const uint64_t want = std::min<uint64_t>(uint64_t(1) << windowLog, streamLength);
    int bits = 16;
    while ((uint64_t(1) << bits) < want) ++bits;
    return bits;
}

void PpmEngine::startEngine(int windowLog, uint64_t streamLength, int scanDepthSetting, const Preset& preset) {
    side.start();
    tree.start(windowBitsFor(windowLog, streamLength),
               TreeLimits{preset.totalLimit, preset.headLimit, preset.rootTotalLimit(), preset.rootHeadLimit()});

    prevNode = kDummy;
    prevSymbol = 32;
    detRun = 0;
    c1 = c2 = c3 = c4 = 0;
    k1 = k2 = k3 = k4 = 0;
    top2 = 0;
    pair = 0;
    order2Guess = 0;
    std::memset(order2Table, 0, sizeof order2Table);
    std::memset(lastSeen, 0, sizeof lastSeen);
    std::memset(prevSeen, 0, sizeof prevSeen);
    for (RecencyRecord& r : recency) r = RecencyRecord{0, 2, 3};

    totalLimit = preset.totalLimit;
    weightOwn = preset.weightOwn;
    weightSuffix = preset.weightSuffix;
    maxShift = preset.maxShift;
    classTable = preset.classTable;
    // The scratch arrays suffixScan and suffixChildren are sized by kMaxScanDepth, so a larger
    // depth would overrun them.
    scanDepth = std::clamp(scanDepthSetting, 0, kMaxScanDepth);
    counters.start();

    features = CounterContext{};
    features.side = &side;
    features.classTable = classTable;
    features.lastSeen = lastSeen;
    features.prevSeen = prevSeen;
}

void PpmEngine::appendSymbol(uint8_t c) {
    PpmWindow& w = tree.window;
    w.bytes[uint32_t(w.head) & w.mask] = c;
    tree.insertSymbol(c);
    // This has to run before the side append, because it finds its record by the two bytes before
    // c.
    side.updateDistStats(c);
    side.appendSideTables(c);
    // Once D bytes are held, the next write lands on the cell of position tail, so the oldest
    // suffix leaves the tree first.
    if (w.head - w.tail > int32_t(w.mask)) tree.dropOldestSuffix();
}

void PpmEngine::releaseEngine() {
    tree.release();
    side.release();
    counters.release();
}

void PpmEngine::releaseWindow() { tree.release(); }
