#include "ppmstar/adaptive_counters.h"

void CounterTables::start() {
    if (!storage) {
        storage.reset(new FreqCounter[counterTablesTotal()]);
        FreqCounter* p = storage.get();
        for (int t = 0; t < kCounterTableCount; ++t) {
            bases[t] = p;
            p += kCounterTableSpecs[t].size;
        }
    }
    for (int t = 0; t < kCounterTableCount; ++t) {
        FreqCounter* p = bases[t];
        const CounterTableSpec& spec = kCounterTableSpecs[t];
        for (uint32_t i = 0; i < spec.size; ++i) p[i].start(spec.startValue);
    }
}

void CounterTables::release() {
    storage.reset();
    for (FreqCounter*& b : bases) b = nullptr;
}
