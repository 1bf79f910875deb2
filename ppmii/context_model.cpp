#include "ppmii/context_model.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <unordered_set>

#include <emmintrin.h>

#include "base/error.h"
#include "ppmii/binary_estimate.h"
#include "ppmii/estimator_tables.h"
#include "ppmii/model_types.h"
#include "ppmii/range_coder.h"
#include "ppmii/side_predictors.h"
#include "ppmii/state_estimate.h"

bool modelRestored = false;
ModelVars model;

namespace {

constexpr uint32_t kStateTotal = 1u << 19;

inline int positionOf(Context* c, int symbol) {
    if (c->maxIndex == 0) return oneState(c)->symbol == symbol ? 0 : -1;
    return indexInList(statesOf(c), c->maxIndex + 1, symbol);
}

void appendPath(State* s) {
    if (model.pathLength < kMaxPath) model.statePath[model.pathLength++] = s;
}

uint8_t highFlagFor(int symbol) { return symbol >= 0x40 ? kHighSymbols : 0; }

uint8_t highFlagOf(Context* c) {
    State* p = statesOf(c);
    for (int i = 0; i <= c->maxIndex; ++i)
        if (p[i].symbol >= 0x40) return kHighSymbols;
    return 0;
}

// ---------------------------------------------------------------- tree maintenance

void refresh(Context* ctx, int oldUnits, int scale) {
    const int states = ctx->maxIndex + 1;
    ctx->stats = shrinkUnits(ctx->stats, oldUnits, unitsFor(states));
    State* list = statesOf(ctx);
    int oldSum = 0, newSum = 0;
    for (int i = 0; i < states; ++i) {
        oldSum += list[i].freq;
        list[i].freq = uint8_t((list[i].freq + scale) >> scale);
        newSum += list[i].freq;
    }
    ctx->flags = uint8_t(highFlagOf(ctx) | (scale == 1 ? (ctx->flags & kRescaled) : 0));
    ctx->freqTotal = uint16_t(newSum + ((int(ctx->freqTotal) - oldSum + scale) >> scale));
}

void moveInline(Context* ctx, State st, bool special, int units) {
    uint32_t list = ctx->stats;
    ctx->maxIndex = 0;
    ctx->flags = highFlagFor(st.symbol);
    *oneState(ctx) = st;
    if (special)
        specialFreeUnit(list);
    else
        freeUnits(list, units);
}

// Drops successors into the text area and branches deeper than maxOrder; returns the
// context, or 0 when it was removed.
uint32_t cutOff(Context* ctx, int depth) {
    if (ctx->maxIndex == 0) {
        State* st = oneState(ctx);
        if (isContext(st->successor)) {
            uint32_t r = depth < model.maxOrder ? cutOff(contextAt(st->successor), depth + 1) : 0;
            st->successor = r;
            if (!r && depth >= 10) {
                specialFreeUnit(refOf(ctx));
                return 0;
            }
        } else {
            // A null successor is pruned like a text position: a kept context must never
            // outlive the suffix it points to.
            specialFreeUnit(refOf(ctx));
            return 0;
        }
        return refOf(ctx);
    }
    State* recent = recentState(ctx);
    if (recent->freq == 0) {
        recent->freq = 1;
        ctx->freqTotal = uint16_t(ctx->freqTotal + 1);
    }
    const int states = ctx->maxIndex + 1;
    const int units = unitsFor(states);
    ctx->stats = moveUnitsUp(ctx->stats, units);
    State* list = statesOf(ctx);
    // The walk goes down into each child in turn: start fetching them all first.
    if (depth < model.maxOrder)
        for (int i = 0; i < states; ++i)
            if (isContext(list[i].successor)) __builtin_prefetch(poolAt(list[i].successor));
    int kept = states;
    for (int i = states - 1; i >= 0; --i) {
        State* p = &list[i];
        if (!isContext(p->successor)) {
            p->successor = 0;
            std::swap(*p, list[kept - 1]);
            --kept;
        } else if (isContext(p->successor)) {
            if (depth < model.maxOrder) {
                // The next child has arrived by now: fetch what its walk reads first.
                if (i > 0 && isContext(list[i - 1].successor)) {
                    Context* x = contextAt(list[i - 1].successor);
                    __builtin_prefetch(poolAt(x->maxIndex ? x->stats : oneState(x)->successor));
                }
                p->successor = cutOff(contextAt(p->successor), depth + 1);
            } else {
                p->successor = 0;
            }
        }
    }
    if (kept < states && depth > 0) {
        if (kept == 0) {
            freeUnits(ctx->stats, units);
            specialFreeUnit(refOf(ctx));
            return 0;
        }
        if (kept == 1) {
            State st = list[0];
            st.freq = uint8_t((st.freq + 11) >> 3);
            moveInline(ctx, st, false, units);
        } else {
            ctx->maxIndex = uint8_t(kept - 1);
            refresh(ctx, units, ctx->freqTotal > 16 * kept);
        }
    }
    return refOf(ctx);
}

void restoreModel(Context* c) {
    memory.textPtr = 0;
    modelRestored = true;
    for (Context* x = model.maxContext; x && x != c; x = suffixOf(x)) {
        const int oldUnits = unitsFor(x->maxIndex + 1);
        // Take back the state updateModel just added. It went in at position min(old count,
        // 5), which is the end of the list only when the context had at most five states;
        // dropping the end instead would drop an older state and strand its successor tree,
        // whose contexts are still the suffixes of live ones.
        State* list = statesOf(x);
        for (int i = std::min<int>(x->maxIndex, 5); i < x->maxIndex; ++i) list[i] = list[i + 1];
        x->maxIndex -= 1;
        if (x->maxIndex == 0) {
            State st = statesOf(x)[0];
            st.freq = uint8_t((st.freq + 11) >> 3);
            moveInline(x, st, true, 1);
        } else {
            refresh(x, oldUnits, 0);
        }
    }
    for (Context* x = c; x && x != model.minContext; x = suffixOf(x)) {
        if (x->maxIndex) {
            x->freqTotal = uint16_t(x->freqTotal + 4);
            if (x->freqTotal > 128 + 4 * x->maxIndex) refresh(x, unitsFor(x->maxIndex + 1), 1);
        } else {
            State* st = oneState(x);
            st->freq = uint8_t(st->freq - (st->freq >> 1));
        }
    }
    model.maxContext = model.root;
    const uint64_t target = uint64_t(memory.poolSize / 4) * 3;
    // A pass that frees nothing would be repeated for ever: stop when pruning stalls.
    uint64_t before = usedMemory() + 1;
    while (usedMemory() < before) {
        before = usedMemory();
        cutOff(model.root, 0);
        expandTextArea();
        if (usedMemory() <= target) break;
    }
    memory.glueCount = 0;
    model.codingOrder = 0;
}

// Builds the chain of contexts that a text position stands for, starting from head (the
// coded symbol's state, path entry `first`) in context ctx; returns the deepest new context,
// or 0 when memory runs out. Path entries found on the way are not recorded: nothing reads
// the path after this walk before updateSuffixes starts it again.
uint32_t createSuccessors(bool skipFirst, State* head, int first, Context* ctx) {
    uint8_t* const base = memory.base;
    const uint8_t symbol = model.foundState->symbol;
    const uint32_t u = head->successor;
    // The text byte at u names the new contexts' symbol: fetch it while the suffixes are walked.
    __builtin_prefetch(base + u);
    // maxIndex 0, this symbol and successor u, as the first eight bytes of a context hold them.
    static_assert(offsetof(Context, freqTotal) == 2 && offsetof(State, successor) == 2);
    const uint64_t sameKey = uint64_t(u) << 32 | uint64_t(symbol) << 16;
    constexpr uint64_t sameMask = 0xFFFFFFFF00FF00FFull;
    // One entry per context of the chain below ctx, whose order is at most 256.
    static_assert(kMaxPath > 256 + 1);
    State* recorded[kMaxPath];
    int count = 0;
    if (!skipFirst) recorded[count++] = head;
    Context* c = ctx;
    uint32_t tail;
    int i = first + 1;
    // Suffixes the path already covers.
    for (const int known = model.pathLength;; ++i) {
        const uint32_t next = c->suffix;
        if (!next) {
            tail = uint32_t(reinterpret_cast<uint8_t*>(c) - base);
            goto walked;
        }
        c = reinterpret_cast<Context*>(base + next);
        if (i >= known) break;
        State* st = model.statePath[i];
        if (st->successor != u) {
            tail = st->successor;
            goto walked;
        }
        recorded[count++] = st;
    }
    // The rest: look the symbol up in each suffix (c is the first one to look in). Most are
    // one-state contexts whose state is the symbol's and still points at u: those are told
    // by one load of maxIndex, symbol and successor.
    for (;;) {
        uint64_t word;
        std::memcpy(&word, c, 8);
        if ((word & sameMask) == sameKey) {
            recorded[count++] = oneState(c);
            const uint32_t next = c->suffix;
            if (!next) {
                tail = uint32_t(reinterpret_cast<uint8_t*>(c) - base);
                break;
            }
            c = reinterpret_cast<Context*>(base + next);
            continue;
        }
        State* st;
        if (c->maxIndex == 0) {
            st = oneState(c);
            if (st->symbol != symbol) return 0;
        } else {
            st = reinterpret_cast<State*>(base + c->stats);
            State* const end = st + c->maxIndex;
            while (st->symbol != symbol) {
                if (st == end) return 0;
                ++st;
            }
        }
        if (st->successor != u) {
            tail = st->successor;
            break;
        }
        recorded[count++] = st;
        const uint32_t next = c->suffix;
        if (!next) {
            tail = uint32_t(reinterpret_cast<uint8_t*>(c) - base);
            break;
        }
        c = reinterpret_cast<Context*>(base + next);
    }
walked:
    if (!isContext(tail)) return 0;
    const uint8_t nextSymbol = base[u];
    static_assert(std::endian::native == std::endian::little && offsetof(Context, suffix) == 8);
    const uint64_t word = uint64_t(highFlagFor(nextSymbol)) << 8 | uint64_t(nextSymbol) << 16 | uint64_t(u + 1) << 32;
    // One unit each, in the order allocContext would hand them out: the free list of one
    // unit first, then runs from the gap above loUnit, with the allocator's fields in registers.
    uint32_t freeHead = memory.freeHead[0];
    uint32_t popped = 0;
    uint32_t lo = memory.loUnit;
    const uint32_t hi = memory.hiUnit;
    auto sync = [&] {
        memory.freeHead[0] = freeHead;
        memory.freeCount[0] -= popped;
        memory.loUnit = lo;
        popped = 0;
    };
    // maxIndex 0, flags, and the inline state (nextSymbol, frequency 0, u + 1) in one store.
    auto build = [&](uint32_t r, int j) {
        std::memcpy(base + r, &word, 8);
        std::memcpy(base + r + 8, &tail, 4);
        recorded[j]->successor = r;
        tail = r;
    };
    for (int j = count - 1; j >= 0;) {
        if (freeHead) {
            const uint32_t r = freeHead;
            std::memcpy(&freeHead, base + r + 4, 4);
            ++popped;
            build(r, j--);
        } else if (hi - lo >= kUnitSize) {
            const int end = j - std::min<int>(j + 1, (hi - lo) / kUnitSize);
            for (; j > end; --j) {
                build(lo, j);
                lo += kUnitSize;
            }
        } else {
            sync();
            const uint32_t r = allocUnitsRare(0);
            freeHead = memory.freeHead[0];
            lo = memory.loUnit;
            if (!r) return 0;
            build(r, j--);
        }
    }
    sync();
    return tail;
}

uint32_t findSuccessor() {
    const int symbol = model.foundState->symbol;
    Context* c = model.minContext;
    State* st = model.foundState;
    int i = 0;
    while (st->successor == 0) {
        st->successor = memory.textPtr;
        model.codingOrder -= 1;
        Context* next = suffixOf(c);
        if (!next) return refOf(c);
        c = next;
        ++i;
        if (i < model.pathLength) {
            st = model.statePath[i];
        } else {
            st = findState(c, symbol);
            if (!st) return 0;
            if (c->maxIndex) {
                if (st->freq <= 230) {
                    st->freq = uint8_t(st->freq + 2);
                    c->freqTotal = uint16_t(c->freqTotal + 2);
                }
            } else if (st->freq < 32) {
                st->freq += 1;
            }
            if (i == model.pathLength) appendPath(st);
        }
    }
    uint32_t successor = st->successor;
    if (isTextPosition(successor)) {
        successor = createSuccessors(false, st, i, c);
        if (!successor) return 0;
    }
    if (model.codingOrder + 1 == model.maxOrder && model.minContext == model.maxContext) {
        memory.textPtr -= 1;
        model.foundState->successor = successor;
    }
    return successor;
}

void updateModel() {
    State* fs = model.foundState;
    const int b = fs->symbol;
    uint32_t s = fs->successor;
    Context* failAt = model.maxContext;
    if (model.codingOrder == model.maxOrder && s != 0) {
        uint32_t r = createSuccessors(true, fs, 0, model.minContext);
        fs->successor = r;
        if (r) {
            model.maxContext = model.minContext = contextAt(r);
            return;
        }
        goto restore;
    }
    {
        *poolAt(memory.textPtr) = uint8_t(b);
        memory.textPtr += 1;
        noteTextWritten(memory.textPtr);
        uint32_t t = memory.textPtr;
        if (memory.textPtr >= memory.unitsStart) goto restore;
        if (s == 0 || isTextPosition(s)) {
            uint32_t r = s ? createSuccessors(false, fs, 0, model.minContext) : findSuccessor();
            if (!r) goto restore;
            s = r;
        }
        model.codingOrder += 1;
        if (model.codingOrder == model.maxOrder) {
            if (model.minContext != model.maxContext) memory.textPtr -= 1;
            t = s;
        }
        if (model.maxContext == model.minContext) {
            model.maxContext = model.minContext = contextAt(s);
            return;
        }
        const int minStates = model.minContext->maxIndex + 1;
        const int minFirst = firstState(model.minContext)->symbol;
        for (Context* c = model.maxContext; c != model.minContext; c = suffixOf(c)) {
            failAt = c;
            int pos;
            if (c->maxIndex) {
                const int states = c->maxIndex + 1;
                if ((states & 1) == 0) {
                    uint32_t q = expandUnits(c->stats, states / 2);
                    if (!q) goto restore;
                    c->stats = q;
                }
                State* list = statesOf(c);
                pos = std::min(states, 5);
                list[states] = State{uint8_t(b), 0, t};
                moveState(list, states, pos);
            } else {
                uint32_t q = allocContext();
                if (!q) goto restore;
                State old = *oneState(c);
                const int f = old.freq;
                int nf = f >= 56 ? 233 : 4 * f + (minStates < 3) - (minStates > 8) + (suffixOf(c)->maxIndex == 0);
                if (minFirst == old.symbol)
                    nf += 1;
                else if (nf > 4 && minStates > 3)
                    nf -= 1;
                nf = std::clamp(nf, 0, 255);
                State* list = reinterpret_cast<State*>(poolAt(q));
                list[0] = old;
                list[0].freq = uint8_t(nf);
                list[1] = State{uint8_t(b), 0, t};
                c->stats = q;
                c->freqTotal = uint16_t(nf);
                pos = 1;
            }
            c->maxIndex += 1;
            c->flags = uint8_t((c->flags & 0xF8) | highFlagFor(b) | pos);
        }
        model.maxContext = model.minContext = contextAt(s);
        return;
    }
restore:
    restoreModel(failAt);
    model.minContext = model.maxContext;
}

// Updates the suffixes of ctx after its symbol was coded and lays out the path of the coded
// symbol's states from path on; returns the end of the path. One entry per context of the
// chain at most, so the path never outgrows kMaxPath.
State** walkSuffixes(Context* ctx, State** path) {
    static_assert(kMaxPath > 256 + 1);
    State* fs = model.foundState;
    const int b = fs->symbol;
    // A text successor is read by createSuccessors after this walk: start fetching it.
    if (isTextPosition(fs->successor)) __builtin_prefetch(poolAt(fs->successor));
    *path++ = fs;
    model.prevMaxIndex = ctx->maxIndex;
    model.highHistory = (model.highHistory << 1) | (b >= 0x40);
    Context* s = suffixOf(ctx);
    if (!s) return path;

    if (s->maxIndex == 0) {
        *path++ = oneState(s);
        if (model.codingOrder == model.maxOrder || fs->freq > 120) return path;
        Context* next = suffixOf(s);
        int nextOrder = model.codingOrder - 2;
        if (next && next->maxIndex == 0) {
            *path++ = oneState(next);
            if (oneState(s)->freq < 20) oneState(s)->freq += 1;
            Context* s2 = next;
            next = suffixOf(s2);
            nextOrder -= 1;
            if (next && next->maxIndex == 0) {
                *path++ = oneState(next);
                if (oneState(s2)->freq < 6) oneState(s2)->freq += 1;
                Context* s3 = next;
                next = suffixOf(s3);
                nextOrder -= 1;
                if (next && next->maxIndex == 0) {
                    *path++ = oneState(next);
                    uint8_t* inlineFreq = reinterpret_cast<uint8_t*>(ctx) + 3;
                    if (*inlineFreq < 3) *inlineFreq += 1;
                    next = suffixOf(next);
                    nextOrder -= 1;
                }
            }
        } else if (oneState(s)->freq < 12) {
            oneState(s)->freq += 1;
        }
        Context* c = next;
        int k = nextOrder;
        while (c) {
            while (c && c->maxIndex == 0) {
                c = suffixOf(c);
                --k;
            }
            if (!c) break;
            if (recentState(c)->freq == 0) lazyFrequency(c);
            setRecentIndex(c, 0);
            int q = positionOf(c, b);
            if (q < 0) break;
            if (q > 5) {
                moveState(statesOf(c), q, 5);
                q = 5;
            }
            setRecentIndex(c, q);
            if ((c->flags & kRescaled) || k <= 3) break;
            c = suffixOf(c);
            --k;
            if (!c || recentState(c)->symbol == b) break;
        }
        return path;
    }

    int bonus = (model.maxOrder > 5) + (model.codingOrder > 2);
    const int m = (model.orderMean + 32) >> 6;
    model.orderMean += std::max(0, model.codingOrder - 3) - m + 3;
    const bool keepGoing = ctx->maxIndex == 0 ? model.levelGap < 2 : ctx->freqTotal <= 40 * (ctx->maxIndex + 1);

    // Estimates a new recent state and clears recentIndex before b is looked up in c.
    // The next suffix was fetched one step ago: read it now to start fetching its list and its
    // own suffix while c is worked on.
    auto enterSuffix = [](Context* c) {
        if (c->suffix) {
            const Context* n = contextAt(c->suffix);
            if (n->maxIndex) __builtin_prefetch(poolAt(n->stats));
            __builtin_prefetch(poolAt(n->suffix));
        }
        if (c->maxIndex && recentState(c)->freq == 0) lazyFrequency(c);
        setRecentIndex(c, 0);
    };

    Context* c = s;
    int k = model.codingOrder - 1;
    bool toSecond = false;
    while (c) {
        enterSuffix(c);
        int q = positionOf(c, b);
        if (q < 0) return path;
        State* list = firstState(c);
        if (c->maxIndex) {
            if (q > 0 && (list[q - 1].freq < list[q].freq + 12 || q > 5)) {
                const int target = list[q].freq > list[0].freq + 10 ? 0 : 5;
                const int to = q - 1 <= target ? q - 1 : target;
                moveState(list, q, to);
                q = to;
            }
            if (c->suffix) setRecentIndex(c, q);
        }
        State* bs = &list[q];
        *path++ = bs;
        if (fs->freq > 120) {
            toSecond = true;
            break;
        }
        if (ctx->flags & kRescaled) return path;
        if (bs->freq > 223) return path;
        const int f = bs->freq;
        const int d = (k >= m) + bonus + (k > 2) + (7 * c->freqTotal < 4 * f * (c->maxIndex + 1));
        bs->freq = uint8_t(bs->freq + d);
        if (c->maxIndex) c->freqTotal = uint16_t(c->freqTotal + d);
        if (bonus > 0) bonus -= 1;
        if (bs->freq > 57 || k <= m - 3 || !keepGoing) {
            toSecond = true;
            break;
        }
        c = suffixOf(c);
        --k;
    }
    if (!toSecond) return path;
    // Second loop: k is the order of the context processed last.
    while (k > 2) {
        c = suffixOf(c);
        --k;
        if (!c) return path;
        enterSuffix(c);
        int q = positionOf(c, b);
        if (q < 0) return path;
        State* list = firstState(c);
        if (c->maxIndex) {
            const int target = list[q].freq <= list[0].freq ? 5 : 0;
            if (q > target) {
                moveState(list, q, target);
                q = target;
            }
            setRecentIndex(c, q);
        }
        *path++ = &list[q];
        if (c->maxIndex && list[0].freq + list[1].freq >= 121) return path;
    }
    return path;
}

void updateSuffixes(Context* ctx) {
    model.pathLength = int(walkSuffixes(ctx, model.statePath) - model.statePath);
}

// ---------------------------------------------------------------- coding one symbol

uint32_t clampProbability(uint32_t p, uint32_t shift) {
    const uint32_t total = 1u << shift;
    return std::clamp<uint32_t>(p, 1, total - 1);
}

bool decideBinary(Context* ctx) {
    State* st = oneState(ctx);
    BinaryEstimate be = estimateBinary(ctx);
    const uint32_t p = clampProbability(be.p, be.shift);
    const bool yes = rangeCoder.codeDecision(p, be.shift, st->symbol);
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

bool decideFirstContext(Context* ctx) {
    prepareFirstContext(ctx);
    State* list = statesOf(ctx);
    for (int i = 0; i <= ctx->maxIndex; ++i) {
        State* st = &list[i];
        const uint32_t p = estimateFirstState(ctx, st);
        const bool yes = rangeCoder.codeDecision(p, 19, st->symbol);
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

bool decideMaskedContext(Context* ctx, int count) {
    prepareMaskedContext(ctx);
    for (int i = 0; i < count; ++i) {
        State* st = model.candidateList[i];
        const uint32_t p = estimateMaskedState(ctx, st);
        const bool yes = rangeCoder.codeDecision(p, 19, st->symbol);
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

void advanceEscCount() {
    model.escCount += 1;
    if (model.escCount == 0) {
        model.escCount = 1;
        std::memset(model.charMask, 0, sizeof model.charMask);
        std::memset(sparseMask, 0, sizeof sparseMask);
    }
}

// The one coding procedure of encoding, decoding and walking; returns the symbol, or -1
// when damaged input escaped past the root.
int codeSymbol() {
    prepareSidePredictors();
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
    updateSidePredictors(symbol, model.escCount);
    model.runLength += model.firstHit;
    if (model.minContext->maxIndex) __builtin_prefetch(statesOf(model.minContext));
    __builtin_prefetch(poolAt(model.minContext->suffix));
    finishSidePredictors(symbol);
    return symbol;
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

[[gnu::noinline]] void moveStateFar(State* list, int from, int to) {
    const State tmp = list[from];
    uint8_t* const p = reinterpret_cast<uint8_t*>(list + to);
    const size_t n = size_t(from - to) * sizeof(State);
    if (n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        std::memcpy(p + 6, &a, 8);
        std::memcpy(p + n - 2, &b, 8);
    } else if (n <= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 6), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 10), b);
    } else {
        std::memmove(p + 6, p, n);
    }
    list[to] = tmp;
}

int indexInLongList(const State* list, int n, int s) {
    const __m128i key = _mm_set1_epi8(char(s));
    const __m128i* q = reinterpret_cast<const __m128i*>(list);
    for (int i = 0; i < n; i += 8, q += 3) {
        const uint64_t m0 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q), key)));
        const uint64_t m1 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 1), key)));
        const uint64_t m2 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), key)));
        // Only the symbol bytes count: offsets 0, 6, ..., 42.
        const uint64_t m = (m0 | m1 << 16 | m2 << 32) & 0x041041041041ull;
        if (m) {
            const int k = i + int((unsigned(__builtin_ctzll(m)) * 43) >> 8);  // bit / 6
            return k < n ? k : -1;
        }
    }
    return -1;
}

void rescale(Context* ctx) {
    State* list = statesOf(ctx);
    const int oldStates = ctx->maxIndex + 1;
    moveState(list, int(model.foundState - list), 0);
    const int adder = model.codingOrder != model.maxOrder;
    int total = list[0].freq = uint8_t((list[0].freq + adder) >> 1);
    for (int i = 1; i < oldStates; ++i) {
        list[i].freq = uint8_t((list[i].freq + adder) >> 1);
        total += list[i].freq;
        if (list[i - 1].freq == 0) {
            int to = i;
            while (to > 1 && list[to - 1].freq < list[i].freq) --to;
            moveState(list, i, to);
        }
    }
    ctx->freqTotal = uint16_t(total);
    int zeros = 0;
    while (zeros < oldStates - 1 && list[oldStates - 1 - zeros].freq == 0) ++zeros;
    if (zeros) {
        const int states = oldStates - zeros;
        ctx->maxIndex = uint8_t(states - 1);
        if (states == 1) {
            State st = list[0];
            const int f = st.freq, m = oldStates;
            st.freq = uint8_t(std::min((2 * f + m - 1) / m, 44));
            freeUnits(ctx->stats, unitsFor(oldStates));
            *oneState(ctx) = st;
            ctx->flags = highFlagFor(st.symbol);
            model.foundState = oneState(ctx);
            return;
        }
        ctx->stats = shrinkUnits(ctx->stats, unitsFor(oldStates), unitsFor(states));
        list = statesOf(ctx);
    }
    ctx->flags = highFlagOf(ctx);
    int add;
    if (model.codingOrder == model.maxOrder) {
        add = 4;
    } else {
        const int a = list[0].freq;
        const int t = ctx->freqTotal;
        add = t < 2 * a ? 40 : t < 8 * a ? 32 : t < 16 * a ? 24 : 12;
    }
    list[0].freq = uint8_t(list[0].freq + add);
    ctx->freqTotal = uint16_t(ctx->freqTotal + add);
    ctx->flags = uint8_t((ctx->flags & 0xC0) | kRescaled);
    model.foundState = list;
}


void lazyFrequency(Context* ctx) {
    State* list = statesOf(ctx);
    const int ri = recentIndex(ctx);
    State* st = &list[ri];
    const int b = st->symbol;
    Context* s = suffixOf(ctx);
    if (!s) {
        st->freq = 1;
        ctx->freqTotal = uint16_t(ctx->freqTotal + 1);
        return;
    }
    for (uint32_t next; (next = s->suffix) != 0; s = contextAt(next)) {
        const State* last = oneState(s);
        if (s->maxIndex) {
            // The search below starts at the list's head, which lies apart from its end in a long list.
            __builtin_prefetch(statesOf(s));
            last = statesOf(s) + s->maxIndex;
        }
        if (last->freq != 0 || last->symbol != b) break;
    }
    if (s->maxIndex && recentState(s)->freq == 0) lazyFrequency(s);
    State* q = findState(s, b);
    // 32 bits hold every term: g < 2^18, h <= 255 * (1024 + 4096 + 65535) < 2^25.
    int c = q ? q->freq : 0;
    const int n = ctx->maxIndex + 1, e = 2 * n;
    const int sTotal = s->maxIndex ? s->freqTotal : c;
    const int F = std::clamp(s->maxIndex + 3 - 2 * e, 0, 8 * e);
    int g = sTotal - c + 2 * s->maxIndex + 2 + ctx->freqTotal;
    if (g < 1) g = 1;
    static constexpr int kSmall[9] = {0, 1, 1, 1, 1, 2, 4, 6, 6};
    if (c <= 8) c = kSmall[c];
    const int h = c * (2 * e + F + ctx->freqTotal);
    int l;
    if (h < 5 * g) {
        l = 2 + (h > 4 * g) + (h > 3 * g) + (h > 2 * g) + (h > g) + (3 * h > g);
    } else {
        const int o = n == 2 ? 0 : (h > 12 * g) + (h > 7 * g);
        l = 8 + (h > 9 * g) + o;
        if (ctx->freqTotal < 3 * e)
            l += std::min(32, std::max(0, 2 * h / (3 * g) - 4));
        else if (ctx->freqTotal < 16 * e)
            l += std::min(15, std::max(0, h / (2 * g) - 4));
    }
    st->freq = uint8_t(l);
    ctx->freqTotal = uint16_t(ctx->freqTotal + st->freq);
    int pos = ri;
    while (pos > 0 && list[pos].freq >= list[pos - 1].freq + 4) {
        std::swap(list[pos], list[pos - 1]);
        --pos;
    }
    setRecentIndex(ctx, pos);
}

// ---------------------------------------------------------------- public interface

void startModel(int maxOrder, int memoryMb, bool encoding) {
    model.maxOrder = maxOrder;
    reservePool(memoryMb);
    initUnits();
    uint32_t r = allocContext();
    Context* root = contextAt(r);
    root->maxIndex = 255;
    root->flags = 0xC7;
    root->freqTotal = 256;
    root->suffix = 0;
    root->stats = allocUnits(128);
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
    model.level = model.levelGap = 0;
    resetSidePredictors();
    resetEstimatorTables();
    resetStateEstimates();
    if (encoding)
        rangeCoder.useEncodingHooks();
    else
        rangeCoder.useDecodingHooks();
}

void encodeSymbol(int symbol) {
    rangeCoder.symbol = symbol;
    if (codeSymbol() < 0) raiseError("the model lost a symbol");
}

int decodeSymbol() {
    int s = codeSymbol();
    if (s < 0) raiseError("compressed data is damaged");
    return s;
}

void walkVirtualSymbol(int symbol) {
    const bool decoding = rangeCoder.usingDecodingHooks();
    rangeCoder.useEncodingHooks();
    rangeCoder.setDryRun(true);
    rangeCoder.symbol = symbol;
    int s = codeSymbol();
    rangeCoder.setDryRun(false);
    if (decoding) rangeCoder.useDecodingHooks();
    if (s < 0) raiseError("the model lost a symbol");
}

namespace {

// Every context reachable from the root lies in the units area, is not on a free list and
// has a live suffix; the lists lie in the units area too.
bool contextIsSound(Context* c, int depth) {
    auto inUnits = [](uint32_t r) { return r >= memory.unitsStart && r < memory.hiUnit; };
    auto isFree = [](uint32_t r) { return *reinterpret_cast<uint32_t*>(poolAt(r)) == 0xFFFFFFFF; };
    const uint32_t r = refOf(c);
    if (!inUnits(r) || isFree(r)) return false;
    if (c->suffix ? (!inUnits(c->suffix) || isFree(c->suffix)) : c != model.root) return false;
    if (c->maxIndex && !inUnits(c->stats)) return false;
    State* p = firstState(c);
    for (int i = 0; i <= c->maxIndex; ++i) {
        const uint32_t successor = p[i].successor;
        if (isContext(successor) && depth <= model.maxOrder && !contextIsSound(contextAt(successor), depth + 1))
            return false;
    }
    return true;
}

// Gathers the contexts of the tree: the successors of a context below maxOrder are its
// children; at maxOrder they point across to other contexts of that order.
void collectContexts(Context* c, int depth, std::unordered_set<uint32_t>& seen) {
    if (!seen.insert(refOf(c)).second || depth >= model.maxOrder) return;
    State* p = firstState(c);
    for (int i = 0; i <= c->maxIndex; ++i) {
        const uint32_t successor = p[i].successor;
        if (isContext(successor)) collectContexts(contextAt(successor), depth + 1, seen);
    }
}

}  // namespace

bool modelIsSound() {
    if (!contextIsSound(model.root, 0)) return false;
    // A suffix that is not itself in the tree is never pruned or kept up to date: its
    // successors may point at freed units.
    std::unordered_set<uint32_t> seen;
    collectContexts(model.root, 0, seen);
    for (uint32_t r : seen) {
        const uint32_t suffix = contextAt(r)->suffix;
        if (suffix && !seen.count(suffix)) return false;
    }
    return true;
}
