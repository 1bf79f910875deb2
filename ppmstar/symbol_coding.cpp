// Coding of one symbol by the PPM* engine. Road map of a symbol's trip:
//
//   prepareSymbol      new exclusion stamp, shift the histories c1..c4 / k1..k4 / top2,
//                      stamp the side predictions, canonize the active point
//   deterministic      when the active point lies inside an edge the tree offers exactly one
//                      continuation: bestDeterministic picks the strongest of up to 32 such
//                      suffix points, six counters give hit and miss frequencies, and one
//                      two-way decision codes hit (done) or miss (ch excluded, go on)
//   branchingContext   from the missed point down the suffix chain to the first context
//                      that lies exactly at a node
//   context stage      chooseContext may skip to a shorter suffix context; every child not
//                      yet excluded is visited (four symbol counters, childFrequency) and
//                      the symbol or an escape is coded against their sum plus an escape
//                      frequency from three counters; an escape goes on to the suffix node
//   order -1           uniform over 256 when every context escaped
//   updates            counters, tree counts and recency records of the stage that coded
//
// Encoder and decoder run the same template: every counter read (reads change counters)
// happens in the same order on both sides, only the coder calls differ. appendSymbol then
// enters the byte into the window and the tree.
#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"

namespace {

// Float to 32-bit integer, truncating toward zero, as the SSE conversion does: values out
// of range (none arise from the formulas' inputs) give INT32_MIN instead of undefined behaviour.
int32_t truncateToInt(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return int32_t(x);
}

// 32-bit signed products and sums that wrap, as the context choice computes them.
int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

[[noreturn]] void damaged() { raiseError("compressed data is damaged"); }

}  // namespace

void PpmEngine::prepareSymbol() {
    ++symbolStamp;
    c4 = c3;
    c3 = c2;
    c2 = c1;
    c1 = prevSymbol;
    k4 = k3;
    k3 = k2;
    k2 = k1;
    k1 = classTable[c1];
    top2 = uint8_t((top2 << 2) | (c1 >> 6));
    pair = uint16_t(c2 * 256 + c1);
    order2Guess = order2Table[pair];
    side.stampPredictions(c1);
    tree.canonize();

    features.c1 = c1;
    features.k1 = k1;
    features.k2 = k2;
    features.k3 = k3;
    features.top2 = top2;
    features.order2Guess = order2Guess;
    features.detRun = detRun;
    features.prevDepth = tree.node(prevNode).depth;
    features.head = tree.window.head;
}

TreePoint PpmEngine::bestDeterministic() const {
    TreePoint cur{tree.activeNode, tree.activeChild, tree.activeLength};
    TreePoint best = cur;
    if (cur.length > 64) return best;
    for (int compared = 1;; ++compared) {
        // Later candidates are shorter contexts; they win ties.
        if (tree.link(cur.child).count >= tree.link(best.child).count) best = cur;
        if (compared == 32) break;
        NodeRef n = cur.node == kRoot ? kNone : tree.suffixOf(cur.node);
        int32_t len = cur.length;
        if (len > 0 && n == kNone) {
            n = kRoot;
            --len;
        }
        if (len < 1) break;
        const TreePoint next = tree.suffixPoint(cur, n, len);
        if (next.child == kNone) break;
        cur = next;
    }
    return best;
}

NodeRef PpmEngine::branchingContext(TreePoint p) const {
    while (p.child != kNone) {
        NodeRef n;
        int32_t len = p.length;
        if (len == 0 || p.node != kRoot) {
            n = p.node == kRoot ? kNone : tree.suffixOf(p.node);
        } else {
            n = kRoot;
            --len;
        }
        if (n == kNone) return kNone;
        p = len > 0 ? tree.suffixPoint(p, n, len) : TreePoint{n, kNone, 0};
    }
    return p.node;
}

NodeRef PpmEngine::chooseContext(NodeRef l) const {
    if (l == kRoot) return l;
    auto headCount = [&](NodeRef x) { return int32_t(tree.link(tree.node(x).firstChild).count); };
    NodeRef best = l;
    int32_t hb = headCount(l), db = tree.node(l).depth, cb = tree.childCount(l);
    int32_t m = wrapMul(wrapMul(hb, db), db), q = cb, r = hb, s = wrapMul(hb, cb);
    NodeRef x = tree.suffixOf(l);
    for (int step = 0; step < 128 && x != kNone; ++step, x = tree.suffixOf(x)) {
        const int32_t hx = headCount(x), dx = tree.node(x).depth, cx = tree.childCount(x);
        const int32_t lhs = wrapAdd(wrapMul(wrapMul(wrapMul(q, hx), dx), dx), wrapMul(s, hx) >> 3);
        const int32_t rhs = wrapAdd(wrapMul(m, cx), wrapMul(wrapMul(r, hx), cx) >> 3);
        if (lhs > rhs) {
            best = x;
            m = wrapMul(wrapMul(hx, dx), dx);
            q = cx;
            r = hx;
            s = wrapMul(hx, cx);
        }
    }
    return best;
}

ContextShape PpmEngine::shapeOf(NodeRef n) const {
    const ContextNode& nd = tree.node(n);
    ContextShape c;
    c.n = tree.childCount(n);
    c.total = nd.total;
    c.depth = nd.depth;
    c.lastSymbol = nd.lastSymbol;
    c.isRoot = n == kRoot;
    c.suffixCountMinusOne = n == kRoot ? 0 : tree.node(tree.suffixOf(n)).childCountMinusOne;
    c.headSymbol = tree.link(nd.firstChild).symbol;
    return c;
}

// Frequency of child x (symbol y) of context n from the sum of its four estimates, its
// count, its age, the symbol's recency and the same symbol in up to scanDepth suffix
// contexts. Values marked single are rounded to float where they are formed.
int32_t PpmEngine::childFrequency(NodeRef x, NodeRef n, int64_t s, const NodeRef* scan) {
    const ContextLeaf& xl = tree.link(x);
    const ContextNode& nd = tree.node(n);
    const uint8_t y = xl.symbol;
    const int32_t count = xl.count;
    const int32_t head = tree.window.head;
    const double childCount = tree.childCount(n);

    const float v = float(double(count) + double(s) - 4.0);                                     // single
    const double age = double(head - tree.positionOf(x));
    const float m = float(double(nd.depth + 1) * double(0.35f) * double(count) + age);           // single
    RecencyRecord& rec = recency[y];
    const uint64_t u = rec.value >> rec.shift;
    rec.value -= u;
    rec.grow();
    const double a = double(u + 1);

    if (n == kRoot) {
        const double own = double(weightOwn) * double(v) * (a + double(m)) / (a + double(m) * (childCount + 256.0));
        return truncateToInt(double(v) + own);
    }
    double w = weightOwn;
    if (classTable[nd.lastSymbol] != classTable[y]) w = w * 0.75;
    if (y == nd.lastSymbol || y == order2Guess) w = w * 2.0;
    const float own = float(w * double(v) * (a + double(m)) / (a + double(m) * (childCount + 128.0)));  // single
    const float g = float(double(weightSuffix) * childCount + 4.0 * double(weightOwn) * (double(s) - 3.0));  // single

    double k = own;
    double ls = double(1.33f), j = double(0.33f);
    for (int step = 0; step < suffixScanLength; ++step) {
        const NodeRef sfx = suffixScan[step];
        const NodeRef yc = scan[step];
        if (yc == kNone) break;
        ls = ls + 16.0;
        const double yCount = tree.link(yc).count;
        k = k + a / (a + j * double(head - tree.positionOf(yc))) * yCount * (double(tree.childCount(sfx)) + double(g)) /
                    (ls - yCount + double(tree.node(sfx).total));
        j = j + 32.0;
    }
    return truncateToInt(double(v) + k);
}

void PpmEngine::collectSuffixScan(NodeRef n) {
    suffixScanLength = 0;
    if (n == kRoot) return;
    for (NodeRef sfx = tree.suffixOf(n); suffixScanLength < scanDepth && sfx != kNone;
         sfx = sfx == kRoot ? kNone : tree.suffixOf(sfx))
        suffixScan[suffixScanLength++] = sfx;
}

void PpmEngine::findSuffixChildren(int visited) {
    const int rowLength = suffixScanLength;
    for (int step = 0; step < rowLength; ++step) {
        const NodeRef sfx = suffixScan[step];
        for (int i = 0; i < visited; ++i) {
            NodeRef* row = &suffixChildren[i * rowLength];
            const NodeRef from = step == 0 ? visitedChildren[i].child : row[step - 1];
            row[step] = from == kNone ? kNone : tree.suffixChild(from, sfx, visitedChildren[i].symbol);
        }
    }
}

// Raises frequency a of child x by the recency of its symbol against x's age.
int32_t PpmEngine::recencyAdjust(NodeRef x, int32_t a) {
    const PpmWindow& w = tree.window;
    RecencyRecord& rec = recency[tree.link(x).symbol];
    const uint64_t u = rec.value >> rec.shift;
    rec.value = rec.value - u + uint64_t(int64_t(w.head - w.tail));
    rec.grow();
    const double age = double(w.head - tree.positionOf(x));
    const double u1 = double(u + 1);
    const double parentChildren = double(tree.node(tree.link(x).parent).childCountMinusOne) + 32.0;
    return truncateToInt(double(a) + double(a) * u1 / (u1 + age * parentChildren));
}

void PpmEngine::noteCoded(uint8_t a) {
    prevSeen[a] = lastSeen[a];
    lastSeen[a] = tree.window.head;
    order2Table[pair] = a;
}

template <bool decoding>
int PpmEngine::codeSymbol(RangeCoder& coder, int a) {
    prepareSymbol();
    const int32_t head = tree.window.head;
    // A total above the coder's range gives a unit of 0: the stream could not be decoded.
    // Decoding, only damaged input leads there; encoding, a very long deterministic run
    // could, and the engine stops rather than write a stream that cannot be read back.
    auto checkTotal = [&](uint64_t total) {
        if (decoding) {
            if (total == 0 || total > coder.range) damaged();
        } else if (total > coder.range && !coder.dryRun()) {
            raiseError("frequency total too large for the range coder");
        }
    };

    NodeRef context;
    if (tree.activeChild != kNone) {
        // Deterministic stage.
        const TreePoint best = bestDeterministic();
        const NodeRef n = best.node, kid = best.child;
        const uint8_t ch = tree.window.at(tree.edgeBegin(kid, n) + best.length);
        const DeterministicShape shape{tree.node(n).depth, best.length, tree.link(kid).count, tree.isLeaf(kid), ch};
        // All six cells are asked of the memory before the first is read.
        FreqCounter& missA = counters.missA(missAIndex(features, shape));
        FreqCounter& missB = counters.missB(missBIndex(features, shape));
        FreqCounter& missC = counters.missC(missCIndex(features, shape));
        FreqCounter& hitA = counters.hitA(hitAIndex(features, shape));
        FreqCounter& hitB = counters.hitB(hitBIndex(features, shape));
        FreqCounter& hitC = counters.hitC(hitCIndex(features, shape));
        for (FreqCounter* c : {&missA, &missB, &missC, &hitA, &hitB, &hitC}) __builtin_prefetch(c, 1);
        const uint32_t eMissA = missA.read();
        const uint32_t eMissB = missB.read();
        const uint32_t eMissC = missC.read();
        const uint32_t eHitA = hitA.read();
        const uint32_t eHitB = hitB.read();
        const uint32_t eHitC = hitC.read();
        ContextNode& nd = tree.node(n);
        const int64_t missFreq = int64_t(eMissA) + eMissB + eMissC - 1;
        const int64_t hitBase = int64_t(eHitA) + eHitB + eHitC + 16 * nd.hitRun;

        // N's adjustment starts from K's result and can only raise it, so the smaller of the
        // two is K's; it is evaluated all the same because it advances N's recency record.
        int32_t hitFreq = recencyAdjust(kid, int32_t(hitBase));
        if (n == kRoot)
            hitFreq = std::min(hitFreq, 16384);
        else
            hitFreq = std::min(hitFreq, recencyAdjust(n, hitFreq));
        maskStamp[ch] = symbolStamp;

        const uint64_t total = uint64_t(hitFreq) + uint64_t(missFreq);
        bool hit;
        if (decoding) {
            checkTotal(total);
            hit = coder.decodeFreqPair(uint32_t(hitFreq), uint32_t(missFreq)) == 0;
            if (hit) a = ch;
        } else {
            checkTotal(total);
            hit = a == ch;
            if (hit)
                coder.encodeFreq(0, uint32_t(hitFreq), uint32_t(total));
            else
                coder.encodeFreq(uint32_t(hitFreq), uint32_t(missFreq), uint32_t(total));
        }
        if (hit) {
            if (nd.hitRun < 128) ++nd.hitRun;
            missA.grow(maxShift);
            missB.grow(maxShift);
            missC.grow(maxShift);
            const int64_t e = missFreq + hitFreq + 2;
            hitA.reward(int64_t(eHitA) * e / hitFreq, maxShift);
            hitB.reward(int64_t(eHitB) * e / hitFreq, maxShift);
            hitC.reward(int64_t(eHitC) * e / hitFreq, maxShift);
            prevNode = n;
            tree.lastCredited = kid;
            prevSymbol = uint8_t(a);
            ++detRun;
            nd.escapeRun = 0;
            RecencyRecord& rec = recency[a];
            rec.value += uint64_t(int64_t(head - tree.window.tail));
            rec.grow();
            noteCoded(uint8_t(a));
            return a;
        }
        const int64_t b = hitFreq + missFreq + 11;
        missA.reward(int64_t(eMissA) * b / (missFreq + 1), maxShift);
        missB.reward(int64_t(eMissB) * b / (missFreq + 1), maxShift);
        missC.reward(int64_t(eMissC) * b / (missFreq + 1), maxShift);
        nd.hitRun = uint8_t(nd.hitRun >> 1);
        context = branchingContext(best);
    } else {
        context = branchingContext(TreePoint{tree.activeNode, kNone, 0});
    }
    detRun = 0;

    // Context stage.
    for (NodeRef l = context; l != kNone; l = l == kRoot ? kNone : tree.suffixOf(l)) {
        l = chooseContext(l);
        const ContextShape shape = shapeOf(l);
        const int32_t n = shape.n;
        int visited = 0;
        int64_t sum[4] = {0, 0, 0, 0};
        uint64_t freqSum = 0;
        int found = -1;
        // First pass: the children to visit and their counter cells, asked of the memory at
        // once; the second pass reads them in order.
        collectSuffixScan(l);
        const SymbolIndexer indexer(features, shape);
        for (NodeRef x = tree.node(l).firstChild; x != kNone; x = tree.link(x).nextSibling) {
            const uint8_t sym = tree.link(x).symbol;
            if (maskStamp[sym] == symbolStamp) continue;
            maskStamp[sym] = symbolStamp;
            VisitedChild& vc = visitedChildren[visited++];
            vc.child = x;
            vc.symbol = sym;
            const SymbolIndices ix = indexer.all(sym, tree.link(x).count);
            vc.counter[0] = &counters.symA(ix.a);
            vc.counter[1] = &counters.symB(ix.b);
            vc.counter[2] = &counters.symC(ix.c);
            vc.counter[3] = &counters.symD(ix.d);
            for (FreqCounter* c : vc.counter) __builtin_prefetch(c, 1);
        }
        if (visited == 0) continue;

        // The escape cells depend only on the context and the number visited.
        FreqCounter& escA = counters.escA(escAIndex(features, shape));
        FreqCounter& escB = counters.escB(escBIndex(features, shape));
        FreqCounter& escC = counters.escC(escCIndex(features, shape, visited));
        for (FreqCounter* c : {&escA, &escB, &escC}) __builtin_prefetch(c, 1);
        findSuffixChildren(visited);
        for (int i = 0; i < visited; ++i) {
            VisitedChild& vc = visitedChildren[i];
            const NodeRef x = vc.child;
            for (int k = 0; k < 4; ++k) {
                vc.estimate[k] = vc.counter[k]->read();
                sum[k] += vc.estimate[k];
            }
            const int64_t estimates = int64_t(vc.estimate[0]) + vc.estimate[1] + vc.estimate[2] + vc.estimate[3];
            vc.freq = uint32_t(childFrequency(x, l, estimates, &suffixChildren[i * suffixScanLength]));
            if (!decoding && vc.symbol == a) found = i;
            freqSum += vc.freq;
        }

        const uint32_t eEscA = escA.read();
        const uint32_t eEscB = escB.read();
        const uint32_t eEscC = escC.read();
        const uint64_t esc = uint64_t(eEscA) + eEscB + eEscC - 2;
        const uint64_t total = freqSum + esc;

        uint64_t cum = 0;
        if (decoding) {
            checkTotal(total);
            const uint32_t t = coder.decodeFreqTarget(uint32_t(total));
            if (t < freqSum) {
                found = 0;
                while (cum + visitedChildren[found].freq <= t) cum += visitedChildren[found++].freq;
                coder.decodeFreqUpdate(uint32_t(cum), visitedChildren[found].freq);
                a = visitedChildren[found].symbol;
            } else {
                coder.decodeFreqUpdate(uint32_t(freqSum), uint32_t(esc));
            }
        } else {
            checkTotal(total);
            if (found >= 0) {
                for (int i = 0; i < found; ++i) cum += visitedChildren[i].freq;
                coder.encodeFreq(uint32_t(cum), visitedChildren[found].freq, uint32_t(total));
            } else {
                coder.encodeFreq(uint32_t(freqSum), uint32_t(esc), uint32_t(total));
            }
        }

        ContextNode& nd = tree.node(l);
        if (found < 0) {
            // Escape update.
            const int64_t bonus = std::min<int64_t>(int64_t(total), totalLimit) + nd.childCountMinusOne;
            escA.add(bonus * eEscA / int64_t(esc + 2));
            escB.add(bonus * eEscB / int64_t(esc + 2));
            escC.add(bonus * eEscC / int64_t(esc + 2));
            for (int i = 0; i < visited; ++i)
                for (FreqCounter* c : visitedChildren[i].counter) c->grow(maxShift);
            nd.hitRun = uint8_t(nd.hitRun >> 1);
            if (nd.escapeRun + 1 > 3)
                tree.halve(l);
            else
                ++nd.escapeRun;
            continue;
        }

        // Found update: tree counts first.
        const VisitedChild& fv = visitedChildren[found];
        const NodeRef f = fv.child;
        const int64_t d = fv.freq;
        const uint8_t sym = uint8_t(a);
        if (l == kRoot) {
            tree.credit(l, f, 6, sym);
        } else {
            const NodeRef s = tree.suffixOf(l);
            const bool fIsHead = nd.firstChild == f;
            int32_t inc = 5 + fIsHead;
            if (fIsHead && tree.link(tree.node(s).firstChild).symbol == sym) inc = 7;
            tree.credit(l, f, inc, sym);
            if (d < 64) {
                const NodeRef f2 = tree.findChild(s, sym);
                if (f2 != kNone && !tree.isLeaf(f2)) tree.credit(s, f2, 3, sym);
            }
            const NodeRef g = tree.findChild(s, sym);
            if (g != kNone && 3 * int32_t(tree.node(s).total) < 2 * int32_t(nd.total)) {
                tree.credit(l, f, 1, sym);
                if (64 < d && d < 256) tree.credit(s, g, 1, sym);
            }
        }
        const int64_t c = nd.total, jCount = tree.link(f).count;
        int64_t mix = 3 * visited;
        if (n * jCount < c + n)
            mix += 11 * n;
        else if (n * jCount < 2 * (c + n))
            mix += 9 * n;
        else
            mix += 6 * n;
        const int64_t eSum = int64_t(fv.estimate[0]) + fv.estimate[1] + fv.estimate[2] + fv.estimate[3] + 4;
        const int64_t tot = int64_t(total);
        for (int k = 0; k < 4; ++k) {
            const int64_t e = fv.estimate[k];
            const int64_t flag = d * (tot - sum[k]) < tot * (d - e);
            fv.counter[k]->reward((e * mix - 2 * n * e * flag) / eSum, maxShift);
        }
        escA.grow(maxShift);
        escB.grow(maxShift);
        escC.grow(maxShift);
        if (d > 8) nd.escapeRun = 1;
        prevNode = l;
        tree.lastCredited = f;
        prevSymbol = sym;
        RecencyRecord& rec = recency[sym];
        rec.grow();
        const int32_t amount =
            int32_t(5u * uint32_t(head) - uint32_t(tree.window.tail) - 4u * uint32_t(tree.positionOf(f)));
        rec.value += uint64_t(int64_t(amount));
        noteCoded(sym);
        return a;
    }

    // Order -1: every context escaped.
    if (decoding) {
        const uint32_t t = coder.decodeFreqTarget(256);
        if (t >= 256) damaged();
        coder.decodeFreqUpdate(t, 1);
        a = int(t);
    } else {
        coder.encodeFreq(uint32_t(a), 1, 256);
    }
    prevNode = kDummy;
    tree.lastCredited = kDummy;
    prevSymbol = uint8_t(a);
    noteCoded(uint8_t(a));
    return a;
}

void PpmEngine::encodePpmSymbol(RangeCoder& coder, uint8_t a) { codeSymbol<false>(coder, a); }

uint8_t PpmEngine::decodePpmSymbol(RangeCoder& coder) { return uint8_t(codeSymbol<true>(coder, 0)); }
