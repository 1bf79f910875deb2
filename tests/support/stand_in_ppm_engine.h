#pragma once
// A stand-in for the PPM* engine in tests of the orvik-exp pipeline: an adaptive order-0
// model over a Fenwick tree, coding with the frequency calls the engine uses. It logs how
// it was started and, when asked, every coded and appended symbol, so that tests can see
// what the stream coder feeds it.
#include <cstdint>
#include <vector>

#include "archive/exp_stream_coder.h"
#include "ppmii/range_coder.h"

struct StandInStart {
    int windowLog;
    int64_t length;
    int scanDepth;
    int tag;
    bool operator==(const StandInStart&) const = default;
};

struct StandInSymbol {
    uint8_t symbol;
    bool dryRun;
    bool operator==(const StandInSymbol&) const = default;
};

class StandInPpmEngine {
public:
    std::vector<StandInStart> starts;
    bool logSymbols = false;
    std::vector<StandInSymbol> coded;   // with logSymbols: encoded or decoded symbols
    std::vector<uint8_t> appended;      // with logSymbols: appended symbols
    int releases = 0;

    void start(int windowLog, int64_t length, int scanDepth, uint8_t tag) {
        starts.push_back({windowLog, length, scanDepth, tag});
        for (int s = 0; s < 256; ++s) freq[s] = 1;
        rebuild();
        coded.clear();
        appended.clear();
    }

    void encodeSymbol(RangeCoder& coder, uint8_t s) {
        if (logSymbols) coded.push_back({s, coder.dryRun()});
        coder.encodeFreq(cumulative(s), freq[s], total);
    }

    uint8_t decodeSymbol(RangeCoder& coder) {
        uint32_t target = coder.decodeFreqTarget(total);
        if (target >= total) target = total - 1;  // damaged input stays inside the table
        // Largest s with cumulative(s) <= target, by descending the tree.
        unsigned position = 0;
        uint32_t below = 0;
        for (unsigned step = 256; step > 0; step >>= 1) {
            const unsigned next = position + step;
            if (next <= 256 && below + tree[next] <= target) {
                position = next;
                below += tree[next];
            }
        }
        const uint8_t s = uint8_t(position);
        coder.decodeFreqUpdate(below, freq[s]);
        if (logSymbols) coded.push_back({s, coder.dryRun()});
        return s;
    }

    void append(uint8_t s) {
        if (logSymbols) appended.push_back(s);
        freq[s] += 24;
        total += 24;
        add(s, 24);
        if (total > 60000) {
            for (int k = 0; k < 256; ++k) freq[k] = (freq[k] + 1) / 2;
            rebuild();
        }
    }

    void release() { ++releases; }

private:
    uint32_t cumulative(uint8_t s) const {
        uint32_t sum = 0;
        for (unsigned i = s; i > 0; i -= i & (0u - i)) sum += tree[i];
        return sum;
    }
    void add(uint8_t s, uint32_t amount) {
        for (unsigned i = unsigned(s) + 1; i <= 256; i += i & (0u - i)) tree[i] += amount;
    }
    void rebuild() {
        for (auto& t : tree) t = 0;
        total = 0;
        for (int s = 0; s < 256; ++s) {
            add(uint8_t(s), freq[s]);
            total += freq[s];
        }
    }

    uint32_t freq[256] = {};
    uint32_t tree[257] = {};  // Fenwick tree: tree[i] covers symbols below i
    uint32_t total = 0;
};

using StandInStreamCoder = EngineStreamCoder<StandInPpmEngine>;
