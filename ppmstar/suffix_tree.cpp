/*
 * Maintains the suffix tree over the sliding window, with nodes addressed by index in arrays sized
 * once per window size. Each child sits in two structures that must change together: a hash chain
 * chosen by parent and symbol, and its parent's sibling list, kept roughly by falling count. A
 * node's total is the sum of its children's counts, and halving keeps both bounded. The active
 * point, moved down by canonize, marks a suffix of the window by node, child and remaining length.
 */
#include "ppmstar/suffix_tree.h"

#include <algorithm>
#include <cstring>

void SuffixTree::start(int windowBits, const TreeLimits& treeLimits) {
    const uint32_t d = 1u << windowBits;
    // The arrays are reused when the size is unchanged; release sets windowSize to 0, so the next
    // start allocates again.
    if (d != windowSize) {
        release();
        windowSize = d;
        leafBase = kFirstPoolNode + d;
        window.bytes.reset(new uint8_t[d]);
        nodeRecords.reset(new NodeRecord[leafBase]);
        leafRecords.reset(new ContextLeaf[d]);
        // chainMask only works for a power of two, so kMinChains has to be one as well.
        chainCount = std::max<uint32_t>(2 * d, kMinChains);
        chains.reset(new NodeRef[chainCount]);
    }
    limits = treeLimits;
    window.mask = d - 1;
    window.head = window.tail = 0;
    chainMask = chainCount - 1;
    std::memset(window.bytes.get(), 0, d);
    std::memset(chains.get(), 0, sizeof(NodeRef) * chainCount);
    std::memset(leafRecords.get(), 0, sizeof(ContextLeaf) * d);

    // Root and dummy: empty, no parent, no links; the dummy's first child is itself.
    for (NodeRef r : {kRoot, kDummy}) {
        link(r) = ContextLeaf{kNone, kNone, kNone, 0, 1, 0};
        node(r) = ContextNode{kNone, 0, 0, 0, 0, 255, 0, 0, 0};
    }
    node(kDummy).firstChild = kDummy;
    link(kNone) = ContextLeaf{};
    node(kNone) = ContextNode{};

    // The pool: every record internal, chained through nextSibling in order.
    for (NodeRef r = kFirstPoolNode; r < leafBase; ++r) {
        link(r) = ContextLeaf{kNone, r + 1 < leafBase ? r + 1 : kNone, kNone, 0, 1, 0};
        node(r) = ContextNode{};
    }
    freeList = kFirstPoolNode;

    activeNode = kRoot;
    activeChild = kNone;
    activeLength = 0;
    activeEdgeSymbol = 0;
    lastCredited = kDummy;
}

void SuffixTree::release() {
    window.bytes.reset();
    nodeRecords.reset();
    leafRecords.reset();
    chains.reset();
    windowSize = 0;
}

// There is no test for an empty list. The pool holds d nodes, and a tree with at most d leaves has
// fewer branching nodes than that. A reused node still carries old fields, which the caller must
// set.
NodeRef SuffixTree::takeNode() {
    const NodeRef n = freeList;
    freeList = link(n).nextSibling;
    return n;
}

// A freed node keeps its other fields: the coder may still read the depth of the node that
// coded the previous symbol after a merge returned it here.
void SuffixTree::freeNode(NodeRef n) {
    link(n).parent = kNone;
    link(n).nextSibling = freeList;
    freeList = n;
}

void SuffixTree::linkChain(NodeRef x) {
    NodeRef& head = chains[chainOf(link(x).parent, link(x).symbol)];
    link(x).hashNext = head;
    head = x;
}

// x must still have the parent and symbol it was linked with, since they select the chain and the
// walk has no end test.
void SuffixTree::unlinkChain(NodeRef x) {
    NodeRef* at = &chains[chainOf(link(x).parent, link(x).symbol)];
    while (*at != x) at = &link(*at).hashNext;
    *at = link(x).hashNext;
}

void SuffixTree::insertIntoList(NodeRef n, NodeRef x, int32_t xCount) {
    NodeRef& first = node(n).firstChild;
    // A child within 4 of the first one's count goes to the front, so the list is not strictly
    // sorted. With counts 10, 7, 5, 2, a new 6 goes first, while a new 5 goes after the 7.
    if (first == kNone || xCount + 4 >= link(first).count) {
        link(x).nextSibling = first;
        first = x;
        return;
    }
    NodeRef cur = first;
    for (NodeRef next = link(cur).nextSibling; next != kNone && xCount < link(next).count;
         next = link(cur).nextSibling)
        cur = next;
    link(x).nextSibling = link(cur).nextSibling;
    link(cur).nextSibling = x;
}

void SuffixTree::unlinkFromList(NodeRef n, NodeRef x) {
    NodeRef* at = &node(n).firstChild;
    while (*at != x) at = &link(*at).nextSibling;
    *at = link(x).nextSibling;
}

void SuffixTree::removeChild(NodeRef n, NodeRef x) {
    ContextNode& p = node(n);
    --p.childCountMinusOne;
    p.total = int16_t(p.total - link(x).count);
    unlinkChain(x);
    unlinkFromList(n, x);
}

void SuffixTree::addChild(NodeRef n, NodeRef x, int32_t xCount, uint8_t symbol) {
    // Room is made before x joins the list, so a halving here covers only the older children and
    // xCount is scaled separately.
    xCount = makeRoom(n, xCount);
    ContextNode& p = node(n);
    ++p.childCountMinusOne;
    p.lastSymbol = symbol;
    ContextLeaf& c = link(x);
    c.parent = n;
    c.count = int16_t(xCount);
    c.symbol = symbol;
    // The chain is chosen from parent and symbol, so both must be set by now.
    linkChain(x);
    insertIntoList(n, x, xCount);
}

void SuffixTree::halve(NodeRef n) {
    ContextNode& p = node(n);
    p.escapeRun = 0;
    int32_t total = 0;
    for (NodeRef x = p.firstChild; x != kNone; x = link(x).nextSibling) {
        // Rounds up so that a count does not die out: 1 and 2 stay, 3 becomes 2, 10 becomes 6.
        link(x).count = int16_t((link(x).count + 2) >> 1);
        total += link(x).count;
    }
    p.total = int16_t(total);
}

int32_t SuffixTree::makeRoom(NodeRef n, int32_t x) {
    // With total 16380, x = 8 and limit 16384, one halving brings the total to about half and x to
    // 6. The loop ends because repeated halving leaves counts of at most 2 and x at most 3, far
    // below the presets' limits.
    while (node(n).total + x > limits.totalLimit) {
        halve(n);
        x -= x >> 2;
    }
    node(n).total = int16_t(node(n).total + x);
    return x;
}

void SuffixTree::checkLimits(NodeRef n) {
    const bool root = n == kRoot;
    const int32_t headLimit = root ? limits.rootHeadLimit : limits.headLimit;
    const int32_t totalLimit = root ? limits.rootTotalLimit : limits.totalLimit;
    const ContextNode& p = node(n);
    if (link(p.firstChild).count > headLimit || p.total > totalLimit) halve(n);
}

// Moves smaller children from the front to just behind f, stopping at the first count not below
// f's, at the latest f itself. Counts 4, 5, f = 6, 2 become 6, 5, 4, 2; with 9, 4, f = 7 nothing
// moves.
void SuffixTree::reorder(NodeRef n, NodeRef f) {
    const int32_t x = link(f).count;
    NodeRef& first = node(n).firstChild;
    while (link(first).count < x) {
        const NodeRef h = first;
        first = link(h).nextSibling;
        link(h).nextSibling = link(f).nextSibling;
        link(f).nextSibling = h;
    }
}

void SuffixTree::credit(NodeRef n, NodeRef f, int32_t inc, uint8_t symbol) {
    // Checked before the increment, so a total may exceed its limit by inc until the next credit.
    checkLimits(n);
    node(n).total = int16_t(node(n).total + inc);
    link(f).count = int16_t(link(f).count + inc);
    reorder(n, f);
    node(n).lastSymbol = symbol;
}

// Records the newer occurrence starting at i in x and, through the credit bits, in every
// second ancestor: each suffix updates an ancestor only every other time it passes.
void SuffixTree::propagateOccurrence(NodeRef x, int32_t i) {
    const int32_t tail = window.tail;
    for (;;) {
        const NodeRef p = link(x).parent;
        // Start of the suffix that x's edge was last taken from: edgeStart 105 under a parent of
        // depth 5 means 100. A newer i = 300 moves edgeStart to 305.
        int32_t o = node(x).edgeStart - node(p).depth;
        if (o - tail < i - tail) {
            node(x).edgeStart = i + node(p).depth;
            o = i;
        }
        const bool wasSet = node(x).suffixLink & kCreditBit;
        // The bit shares the field with the suffix link, so code using the link must mask it. A
        // pass that finds it clear sets it and stops; the next clears it and carries the newer
        // start to the parent.
        node(x).suffixLink ^= kCreditBit;
        if (!wasSet || p == kRoot) return;
        x = p;
        i = o;
    }
}

void SuffixTree::canonize() {
    // kNone stands for a step beyond the root: the suffix loses its oldest byte and restarts
    // there.
    if (activeLength > 0 && activeNode == kNone) {
        activeNode = kRoot;
        activeChild = kNone;
        --activeLength;
    }
    while (activeLength > 0) {
        // A child already set is used without a lookup, so whoever changes activeNode must reset
        // activeChild.
        if (activeChild == kNone) {
            activeEdgeSymbol = window.at(window.head - activeLength);
            activeChild = findChild(activeNode, activeEdgeSymbol);
        }
        if (activeChild == kNone || isLeaf(activeChild)) return;
        // Whole edges are skipped by length, comparing only their first byte: length 7 over edges
        // of 3 and 2 leaves 2.
        const int32_t e = node(activeChild).depth - node(activeNode).depth;
        if (activeLength < e) return;
        activeNode = activeChild;
        activeLength -= e;
        activeChild = kNone;
    }
}

// Walks like canonize but leaves the active point alone. In the result, length 0 means exactly at
// a node; a remaining length with child kNone means no branch for the next byte.
TreePoint SuffixTree::descend(NodeRef n, int32_t length) const {
    TreePoint p{n, kNone, length};
    while (p.length > 0) {
        p.child = findChild(p.node, window.at(window.head - p.length));
        if (p.child == kNone || isLeaf(p.child)) return p;
        const int32_t e = node(p.child).depth - node(p.node).depth;
        if (p.length < e) return p;
        p.node = p.child;
        p.length -= e;
        p.child = kNone;
    }
    return p;
}
