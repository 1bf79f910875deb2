/*
 * Owns the memory behind the line-end model: the counter tables of each variant lie end to end in
 * one block, which is kept between texts and only reset.
 */
#include "codecs/eoln_model.h"

#include <cstring>
#include <new>

#include "platform/virtual_memory.h"

namespace eoln_model_detail {

namespace {

using TableSizes = std::array<int, tableCount>;  // log2 of the pairs in each table

// Each size must cover the largest context index of its table: table 1 reaches 512 * 255 + 384 +
// 76 + 3 = 131,023, just under 2^17.
constexpr TableSizes orvikSizes = {16, 17, 19, 19, 18, 18, 17, 17, 17, 19};
constexpr TableSizes expSizes = {16, 15, 18, 19, 18, 16, 17, 17, 20, 19};

}  // namespace

EolnTables::EolnTables(EolnVariant variant) {
    const TableSizes& sizes = variant == EolnVariant::OrvikExp ? expSizes : orvikSizes;
    for (int t = 0; t < tableCount; ++t) {
        tableBase[t] = pairCount;
        pairCount += uint32_t(1) << sizes[t];
    }
    pairs = static_cast<CounterPair*>(platform::reserveMemory(size_t(pairCount) * sizeof(CounterPair)));
    if (pairs == nullptr) throw std::bad_alloc();
}

EolnTables::~EolnTables() { platform::releaseMemory(pairs, size_t(pairCount) * sizeof(CounterPair)); }

void EolnTables::clear() {
    // Once the list of changed pairs is full it no longer names them all, so the whole block is
    // wiped.
    if (everythingTouched) std::memset(pairs, 0, size_t(pairCount) * sizeof(CounterPair));
    else
        for (uint32_t index : touched) pairs[index] = {0, 0};
    touched.clear();
    everythingTouched = false;
}

// Two walkers of one variant alive on the same thread would share counters, and the first to end
// would clear them for both.
EolnTables& tablesFor(EolnVariant variant) {
    if (variant == EolnVariant::OrvikExp) {
        thread_local EolnTables exp(EolnVariant::OrvikExp);
        return exp;
    }
    thread_local EolnTables orvik(EolnVariant::Orvik);
    return orvik;
}

std::array<uint8_t, 256> buildModelClass(const CodePageTables& tables) {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = tables.isUpper[c] ? 1 : 0;
    for (uint8_t c : {'#', '!', '>', '<', '"', '\'', '`', '.', '-', '+'}) t[c] |= 2;
    return t;
}

}  // namespace eoln_model_detail
