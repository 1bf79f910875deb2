#include "ppmii/suffix_update.h"

#include <algorithm>

namespace ppmii {

int SuffixUpdate::positionOf(Context* c, int symbol) const {
    if (c->maxIndex == 0) return oneState(c)->symbol == symbol ? 0 : -1;
    return indexInList(statesOf(c), c->maxIndex + 1, symbol);
}

// Updates the suffixes of ctx after its symbol was coded and lays out the path of the coded
// symbol's states from path on; returns the end of the path. One entry per context of the
// chain at most, so the path never outgrows kMaxPath.
State** SuffixUpdate::walkSuffixes(Context* ctx, State** path) {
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
    auto enterSuffix = [this](Context* c) {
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

void SuffixUpdate::updateSuffixes(Context* ctx) {
    model.pathLength = int(walkSuffixes(ctx, model.statePath) - model.statePath);
}

}  // namespace ppmii
