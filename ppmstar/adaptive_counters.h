#pragma once
// Adaptive counters of the PPM* engine: small records holding a decaying average, from
// which every deterministic, child and escape frequency starts, and the thirteen tables
// of them that the coder indexes by context shape (see counter_indices.h).
#include <cassert>
#include <cstdint>
#include <memory>

// Estimate ~ value / 2^shift. A read decays value by one part in 2^shift and adds one,
// so an unrewarded counter drifts towards 1. shift grows from 2 to maxShift, one step each
// time countdown runs out. The record is 6 bytes (packed): the tables are large and their
// cache behaviour decides the engine's speed.
struct __attribute__((packed)) FreqCounter {
    uint32_t value;
    uint8_t shift;
    // 8 bits: 2^shift is stored modulo 256, so shift 8 and 9 both count 256 steps
    // (0 then 255 .. 1) before the next doubling.
    uint8_t countdown;

    void start(uint32_t startValue) {
        value = startValue;
        shift = 2;
        countdown = 3;
    }

    // The estimate (at least 1); decays value.
    uint32_t read() {
        const uint32_t v = value;
        const uint32_t j = v >> shift;
        value = v - j + 1;
        return j ? j : 1;
    }

    // Ages the counter by one step without reward.
    void grow(int32_t maxShift) {
        if (int32_t(shift) < maxShift) {
            if (countdown == 1) {
                value = 2 * value;
                ++shift;
                countdown = uint8_t(1u << shift);
            } else {
                countdown = uint8_t(countdown - 1);
            }
        }
    }

    // Adds x and ages the counter; at a shift step the sum is scaled by 2.5 (unless it is
    // already above 2^30 - 1, where 2.5 times it would overflow).
    void reward(int64_t x, int32_t maxShift) {
        const uint32_t v = value + uint32_t(x);
        if (int32_t(shift) < maxShift) {
            if (countdown == 1) {
                value = v > 0x3FFFFFFFu ? v : 2 * v + v / 2;
                ++shift;
                countdown = uint8_t(1u << shift);
            } else {
                countdown = uint8_t(countdown - 1);
                value = v;
            }
        } else {
            value = v;
        }
    }

    // Plain addition, nothing else changes. Amounts wider than 32 bits wrap like value.
    void add(int64_t x) { value += uint32_t(x); }
};
static_assert(sizeof(FreqCounter) == 6, "FreqCounter must stay 6 bytes");

// The thirteen counter tables, in the order the coder reads them.
enum class CounterTable : uint8_t {
    MissA, MissB, MissC,
    HitA, HitB, HitC,
    EscA, EscB, EscC,
    SymA, SymB, SymC, SymD,
};
constexpr int kCounterTableCount = 13;

struct CounterTableSpec {
    uint32_t size;        // counters in the table (a power of two)
    uint32_t startValue;  // value of every counter at engine start
};

constexpr CounterTableSpec kCounterTableSpecs[kCounterTableCount] = {
    {131072, 240},  {32768, 240},   {262144, 200},          // MissA, MissB, MissC
    {524288, 320},  {262144, 200},  {131072, 200},          // HitA, HitB, HitC
    {32768, 96},    {262144, 96},   {32768, 80},            // EscA, EscB, EscC
    {2097152, 8},   {1048576, 16},  {2097152, 12}, {1048576, 16},  // SymA..SymD
};

constexpr uint64_t counterTablesTotal() {
    uint64_t n = 0;
    for (const CounterTableSpec& s : kCounterTableSpecs) n += s.size;
    return n;
}

// All thirteen tables in one allocation, owned by one engine instance.
class CounterTables {
public:
    // Makes the tables (on first use) and puts every counter in its start state.
    void start();
    // Frees the tables.
    void release();
    bool allocated() const { return storage != nullptr; }

    // The counter of `index` in `table`; every index of a table has its own counter.
    FreqCounter& at(CounterTable table, uint32_t index) {
        assert(index < kCounterTableSpecs[int(table)].size);
        return bases[int(table)][slot(table, index)];
    }

    FreqCounter& missA(uint32_t i) { return at(CounterTable::MissA, i); }
    FreqCounter& missB(uint32_t i) { return at(CounterTable::MissB, i); }
    FreqCounter& missC(uint32_t i) { return at(CounterTable::MissC, i); }
    FreqCounter& hitA(uint32_t i) { return at(CounterTable::HitA, i); }
    FreqCounter& hitB(uint32_t i) { return at(CounterTable::HitB, i); }
    FreqCounter& hitC(uint32_t i) { return at(CounterTable::HitC, i); }
    FreqCounter& escA(uint32_t i) { return at(CounterTable::EscA, i); }
    FreqCounter& escB(uint32_t i) { return at(CounterTable::EscB, i); }
    FreqCounter& escC(uint32_t i) { return at(CounterTable::EscC, i); }
    FreqCounter& symA(uint32_t i) { return at(CounterTable::SymA, i); }
    FreqCounter& symB(uint32_t i) { return at(CounterTable::SymB, i); }
    FreqCounter& symC(uint32_t i) { return at(CounterTable::SymC, i); }
    FreqCounter& symD(uint32_t i) { return at(CounterTable::SymD, i); }

    // Where a counter is stored. The symbol tables put the per-symbol part of the index
    // (its high bits) lowest, so that the counters of one context's children lie within a
    // few KB instead of one per 8 or 16 K counters: four such reads per child visited make
    // these tables the engine's main cache cost. A permutation only: no counter is shared.
    static uint32_t slot(CounterTable table, uint32_t index) {
        switch (table) {
            case CounterTable::SymA: return rotateLow(index, 11, 21);
            case CounterTable::SymB: return rotateLow(index, 12, 20);
            case CounterTable::SymC: return rotateLow(index, 12, 21);
            case CounterTable::SymD: return rotateLow(index, 12, 20);
            default: return index;
        }
    }

private:
    // Moves the low `lowBits` of a `bits`-wide index to the top.
    static uint32_t rotateLow(uint32_t index, uint32_t lowBits, uint32_t bits) {
        return ((index & ((1u << lowBits) - 1)) << (bits - lowBits)) | (index >> lowBits);
    }

    std::unique_ptr<FreqCounter[]> storage;
    FreqCounter* bases[kCounterTableCount] = {};
};
