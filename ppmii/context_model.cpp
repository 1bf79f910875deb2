// One symbol's trip through the model (encoding; decoding and virtual symbols take the same
// path, the coder answering each decision from its input or from nothing):
//  1. The side predictors look at the history and mark the symbols they expect (prepare).
//  2. In minContext, the longest context of the text so far, the states are asked one by
//     one: "is it this symbol?", each answer a binary decision whose probability the
//     binary estimator (one state) or the state estimator (several) gives. A yes ends the
//     search at foundState.
//  3. After every state of a context was refused (an escape), the next shorter context
//     (the suffix) is asked about the states not asked yet, and so on down to the root,
//     which holds all 256 symbols.
//  4. The suffixes of the context the symbol was found in are updated (SuffixUpdate), and
//     the symbol's state is added to the longer contexts that lacked it, with new successor
//     contexts for the next symbol (TreeGrowth). When the pool is full the tree is pruned
//     and the model goes on from the root (a restart, which `restored` reports).
//  5. The side predictors learn the symbol (update, finish), and minContext is the
//     context that follows it.
#include "ppmii/context_model.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace ppmii {

namespace {

constexpr uint32_t kStateTotal = 1u << 19;

uint32_t clampProbability(uint32_t p, uint32_t shift) {
    const uint32_t total = 1u << shift;
    return std::clamp<uint32_t>(p, 1, total - 1);
}

}  // namespace

bool ContextModel::decideBinary(Context* ctx) {
    State* st = oneState(ctx);
    BinaryEstimate be = estimateBinary(ctx);
    const uint32_t p = clampProbability(be.p, be.shift);
    const bool yes = coder.codeDecision(p, be.shift, st->symbol);
    if (yes) {
        const int f = st->freq;
        if (f < 4)
            st->freq = uint8_t(f + 1 + (uint64_t(65536) * f < uint64_t(p) * (1 + f)));
        else if (f < 255)
            st->freq = uint8_t(f + 1);
        model.foundState = st;
        creditBinary();
        model.firstHit = 1;
    } else {
        model.foundState = nullptr;
        model.maskedCount = 0;
        model.charMask[st->symbol] = model.escCount;
        model.firstHit = 0;
    }
    return yes;
}

bool ContextModel::decideFirstContext(Context* ctx) {
    prepareFirstContext(ctx);
    State* list = statesOf(ctx);
    for (int i = 0; i <= ctx->maxIndex; ++i) {
        State* st = &list[i];
        const uint32_t p = estimateFirstState(ctx, st);
        const bool yes = coder.codeDecision(p, 19, st->symbol);
        if (yes) {
            creditState(true);
            if (i == 0 && p > kStateTotal / 2) model.firstHit = 1;
            int a;
            if (i == 0) {
                const int f01 = list[0].freq + list[1].freq;
                a = 6 + (f01 > 16) + (f01 > 32);
            } else {
                a = (ctx->freqTotal > 20 * ctx->maxIndex || st->freq >= 16) ? 8 : 6;
            }
            st->freq = uint8_t(st->freq + a);
            ctx->freqTotal = uint16_t(ctx->freqTotal + a);
            int pos = i;
            if (pos > 0) {
                std::swap(list[pos], list[pos - 1]);
                --pos;
                while (pos > 0 && (pos >= 6 || list[pos].freq > list[pos - 1].freq)) {
                    std::swap(list[pos], list[pos - 1]);
                    --pos;
                }
            }
            setRecentIndex(ctx, pos);
            model.foundState = &list[pos];
            if (list[0].freq > 240) rescale(ctx);
            return true;
        }
        refuseState(st->freq);
        if (i == 0 && p > kStateTotal / 2) model.firstHit = 0;
    }
    trainEscape(true, ctx);
    model.maskedCount = ctx->maxIndex;
    return false;
}

bool ContextModel::decideMaskedContext(Context* ctx, int count) {
    prepareMaskedContext(ctx);
    for (int i = 0; i < count; ++i) {
        State* st = model.candidateList[i];
        const uint32_t p = estimateMaskedState(ctx, st);
        const bool yes = coder.codeDecision(p, 19, st->symbol);
        if (yes) {
            creditState(false);
            State* list = firstState(ctx);
            int pos = int(st - list);
            while (pos > 3) {
                std::swap(list[pos], list[pos - 1]);
                --pos;
            }
            st = &list[pos];
            if (ctx->maxIndex) {
                setRecentIndex(ctx, pos);
                const int a = 10 * (model.maskedCount + 1) < ctx->maxIndex + 1
                                  ? 8
                                  : 6 + (st->freq > 24) + (st->freq > 12);
                st->freq = uint8_t(st->freq + a);
                ctx->freqTotal = uint16_t(ctx->freqTotal + a);
                model.foundState = st;
                if (st->freq > 240) rescale(ctx);
            } else {
                if (st->freq < 255) st->freq += 1;
                model.foundState = st;
            }
            return true;
        }
        refuseState(st->freq);
    }
    trainEscape(false, ctx);
    model.maskedCount = ctx->maxIndex;
    return false;
}

void ContextModel::advanceEscCount() {
    model.escCount += 1;
    if (model.escCount == 0) {
        model.escCount = 1;
        std::memset(model.charMask, 0, sizeof model.charMask);
        std::memset(side.sparseMask, 0, sizeof side.sparseMask);
    }
}

// The one coding procedure of encoding, decoding and walking; returns the symbol, or -1
// when damaged input escaped past the root.
int ContextModel::codeSymbol() {
    side.prepare();
    Context* ctx = model.minContext;
    bool found = ctx->maxIndex == 0 ? decideBinary(ctx) : decideFirstContext(ctx);
    while (!found) {
        ctx = suffixOf(ctx);
        model.codingOrder -= 1;
        if (!ctx) return -1;
        model.minContext = ctx;
        if (ctx->maxIndex && recentState(ctx)->freq == 0) lazyFrequency(ctx);
        const int count = buildCandidates(ctx);
        if (count == 0) continue;
        found = decideMaskedContext(ctx, count);
    }
    const int symbol = model.foundState->symbol;
    // A context successor is most often the next context: fetch it before the suffixes' update.
    if (isContext(model.foundState->successor)) __builtin_prefetch(poolAt(model.foundState->successor));
    updateSuffixes(ctx);
    if (model.codingOrder == model.maxOrder && isContext(model.foundState->successor))
        model.minContext = model.maxContext = contextAt(model.foundState->successor);
    else
        updateModel();
    advanceEscCount();
    // The next context and its list are far away in the pool: fetch them while the side
    // predictors update.
    __builtin_prefetch(model.minContext);
    side.update(symbol, model.escCount);
    model.runLength += model.firstHit;
    if (model.minContext->maxIndex) __builtin_prefetch(statesOf(model.minContext));
    __builtin_prefetch(poolAt(model.minContext->suffix));
    side.finish(symbol);
    return symbol;
}

void ContextModel::start(int maxOrder, int memoryMb, bool encoding) {
    model.maxOrder = maxOrder;
    memory.reservePool(memoryMb);
    memory.initUnits();
    uint32_t r = memory.allocContext();
    Context* root = contextAt(r);
    root->maxIndex = 255;
    root->flags = kHighSymbols | kRescaled | kRecentIndexMask;
    root->freqTotal = 256;
    root->suffix = 0;
    root->stats = memory.allocUnits(128);
    State* list = statesOf(root);
    for (int i = 0; i < 256; ++i) list[i] = State{uint8_t(i), 1, 0};
    model.root = model.maxContext = model.minContext = root;
    model.codingOrder = 0;
    model.foundState = list;
    model.escCount = 1;
    std::memset(model.charMask, 0, sizeof model.charMask);
    model.maskedCount = 0;
    model.pathLength = 0;
    model.orderMean = 192;
    model.candidateCount = 0;
    model.firstHit = 0;
    model.runLengthStart = -std::min(maxOrder, 13);
    model.runLength = model.runLengthStart;
    model.highHistory = 0;
    model.prevMaxIndex = 0;
    model.suffixRecent = 0;
    model.levelGap = 0;
    side.reset();
    dropPendingBinary();
    tables.reset();
    resetStateEstimates();
    if (encoding)
        coder.useEncodingHooks();
    else
        coder.useDecodingHooks();
}

void ContextModel::encodeSymbol(int symbol) {
    coder.symbol = symbol;
    if (codeSymbol() < 0) raiseError("the model lost a symbol");
}

int ContextModel::decodeSymbol() {
    int s = codeSymbol();
    if (s < 0) raiseError("compressed data is damaged");
    return s;
}

void ContextModel::walkVirtualSymbol(int symbol) {
    const bool decoding = coder.usingDecodingHooks();
    coder.useEncodingHooks();
    coder.setDryRun(true);
    coder.symbol = symbol;
    int s = codeSymbol();
    coder.setDryRun(false);
    if (decoding) coder.useDecodingHooks();
    if (s < 0) raiseError("the model lost a symbol");
}

}  // namespace ppmii
