#include "ppmii/tree_growth.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace ppmii {

void TreeGrowth::appendPath(State* s) {
    if (model.pathLength < kMaxPath) model.statePath[model.pathLength++] = s;
}

void TreeGrowth::refresh(Context* ctx, int oldUnits, int scale) {
    const int states = ctx->maxIndex + 1;
    ctx->stats = memory.shrinkUnits(ctx->stats, oldUnits, unitsFor(states));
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

void TreeGrowth::moveInline(Context* ctx, State st, bool special, int units) {
    uint32_t list = ctx->stats;
    ctx->maxIndex = 0;
    ctx->flags = highFlagFor(st.symbol);
    *oneState(ctx) = st;
    if (special)
        memory.specialFreeUnit(list);
    else
        memory.freeUnits(list, units);
}

// Drops successors into the text area and branches deeper than maxOrder; returns the
// context, or 0 when it was removed.
uint32_t TreeGrowth::cutOff(Context* ctx, int depth) {
    if (ctx->maxIndex == 0) {
        State* st = oneState(ctx);
        if (isContext(st->successor)) {
            uint32_t r = depth < model.maxOrder ? cutOff(contextAt(st->successor), depth + 1) : 0;
            st->successor = r;
            if (!r && depth >= 10) {
                memory.specialFreeUnit(refOf(ctx));
                return 0;
            }
        } else {
            // A null successor is pruned like a text position: a kept context must never
            // outlive the suffix it points to.
            memory.specialFreeUnit(refOf(ctx));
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
    ctx->stats = memory.moveUnitsUp(ctx->stats, units);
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
            memory.freeUnits(ctx->stats, units);
            memory.specialFreeUnit(refOf(ctx));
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

void TreeGrowth::restoreModel(Context* c) {
    memory.textPtr = 0;
    restored = true;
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
    uint64_t before = memory.usedMemory() + 1;
    while (memory.usedMemory() < before) {
        before = memory.usedMemory();
        cutOff(model.root, 0);
        memory.expandTextArea();
        if (memory.usedMemory() <= target) break;
    }
    memory.glueCount = 0;
    model.codingOrder = 0;
}

// Builds the chain of contexts that a text position stands for, starting from head (the
// coded symbol's state, path entry `first`) in context ctx; returns the deepest new context,
// or 0 when memory runs out. Path entries found on the way are not recorded: nothing reads
// the path after this walk before updateSuffixes starts it again.
uint32_t TreeGrowth::createSuccessors(bool skipFirst, State* head, int first, Context* ctx) {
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
            const uint32_t r = memory.allocUnitsRare(0);
            freeHead = memory.freeHead[0];
            lo = memory.loUnit;
            if (!r) return 0;
            build(r, j--);
        }
    }
    sync();
    return tail;
}

uint32_t TreeGrowth::findSuccessor() {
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

void TreeGrowth::updateModel() {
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
        memory.noteTextWritten(memory.textPtr);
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
                    uint32_t q = memory.expandUnits(c->stats, states / 2);
                    if (!q) goto restore;
                    c->stats = q;
                }
                State* list = statesOf(c);
                pos = std::min(states, 5);
                list[states] = State{uint8_t(b), 0, t};
                moveState(list, states, pos);
            } else {
                uint32_t q = memory.allocContext();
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
            c->flags = uint8_t((c->flags & ~kRecentIndexMask) | highFlagFor(b) | pos);
        }
        model.maxContext = model.minContext = contextAt(s);
        return;
    }
restore:
    restoreModel(failAt);
    model.minContext = model.maxContext;
}

}  // namespace ppmii
