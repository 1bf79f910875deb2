#include "ppmstar/adaptive_counters.h"

#include <cstring>

namespace {

// Counters written at once by start: 16 records are 96 bytes, a few wide stores instead of
// three narrow ones per counter (start runs for every stream, over 47 MB of counters).
constexpr uint32_t kFillRun = 16;

void fillCounters(FreqCounter* p, uint32_t count, uint32_t startValue) {
    FreqCounter run[kFillRun];
    for (FreqCounter& c : run) c.start(startValue);
    uint32_t i = 0;
    for (; i + kFillRun <= count; i += kFillRun) std::memcpy(p + i, run, sizeof run);
    for (; i < count; ++i) p[i].start(startValue);
}

}  // namespace

void CounterTables::start() {
    if (!storage) {
        storage.reset(new FreqCounter[counterTablesTotal()]);
        FreqCounter* p = storage.get();
        for (int t = 0; t < kCounterTableCount; ++t) {
            bases[t] = p;
            p += kCounterTableSpecs[t].size;
        }
    }
    for (int t = 0; t < kCounterTableCount; ++t)
        fillCounters(bases[t], kCounterTableSpecs[t].size, kCounterTableSpecs[t].startValue);
}

void CounterTables::release() {
    storage.reset();
    for (FreqCounter*& b : bases) b = nullptr;
}
