#include "ppmstar/suffix_tree.h"

#include <algorithm>
#include <cstring>

void SuffixTree::start(int windowBits, const TreeLimits& treeLimits) {
    const uint32_t d = 1u << windowBits;
    if (d != windowSize) {
        release();
        windowSize = d;
        leafBase = kFirstPoolNode + d;
        window.bytes.reset(new uint8_t[d]);
        links.reset(new ContextLeaf[size_t(leafBase) + d]);
        nodes.reset(new ContextNode[leafBase]);
        chainCount = std::max<uint32_t>(2 * d, kMinChains);
        chains.reset(new NodeRef[chainCount]);
    }
    limits = treeLimits;
    window.mask = d - 1;
    window.head = window.tail = 0;
    chainMask = chainCount - 1;
    std::memset(window.bytes.get(), 0, d);
    std::memset(chains.get(), 0, sizeof(NodeRef) * chainCount);
    std::memset(links.get() + leafBase, 0, sizeof(ContextLeaf) * d);

    // Root and dummy: empty, no parent, no links; the dummy's first child is itself.
    for (NodeRef r : {kRoot, kDummy}) {
        links[r] = ContextLeaf{kNone, kNone, kNone, 0, 1, 0};
        nodes[r] = ContextNode{kNone, 0, 0, 0, 0, 255, 0, 0, 0};
    }
    nodes[kDummy].firstChild = kDummy;
    links[kNone] = ContextLeaf{};
    nodes[kNone] = ContextNode{};

    // The pool: every record internal, chained through nextSibling in order.
    for (NodeRef r = kFirstPoolNode; r < leafBase; ++r) {
        links[r] = ContextLeaf{kNone, r + 1 < leafBase ? r + 1 : kNone, kNone, 0, 1, 0};
        nodes[r] = ContextNode{};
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
    links.reset();
    nodes.reset();
    chains.reset();
    windowSize = 0;
}

NodeRef SuffixTree::takeNode() {
    const NodeRef n = freeList;
    freeList = links[n].nextSibling;
    return n;
}

// A freed node keeps its other fields: the coder may still read the depth of the node that
// coded the previous symbol after a merge returned it here.
void SuffixTree::freeNode(NodeRef n) {
    links[n].parent = kNone;
    links[n].nextSibling = freeList;
    freeList = n;
}

void SuffixTree::linkChain(NodeRef x) {
    NodeRef& head = chains[chainOf(links[x].parent, links[x].symbol)];
    links[x].hashNext = head;
    head = x;
}

void SuffixTree::unlinkChain(NodeRef x) {
    NodeRef* at = &chains[chainOf(links[x].parent, links[x].symbol)];
    while (*at != x) at = &links[*at].hashNext;
    *at = links[x].hashNext;
}

void SuffixTree::insertIntoList(NodeRef n, NodeRef x, int32_t xCount) {
    NodeRef& first = nodes[n].firstChild;
    if (first == kNone || xCount + 4 >= links[first].count) {
        links[x].nextSibling = first;
        first = x;
        return;
    }
    NodeRef cur = first;
    for (NodeRef next = links[cur].nextSibling; next != kNone && xCount < links[next].count;
         next = links[cur].nextSibling)
        cur = next;
    links[x].nextSibling = links[cur].nextSibling;
    links[cur].nextSibling = x;
}

void SuffixTree::unlinkFromList(NodeRef n, NodeRef x) {
    NodeRef* at = &nodes[n].firstChild;
    while (*at != x) at = &links[*at].nextSibling;
    *at = links[x].nextSibling;
}

void SuffixTree::removeChild(NodeRef n, NodeRef x) {
    ContextNode& p = nodes[n];
    --p.childCountMinusOne;
    p.total = int16_t(p.total - links[x].count);
    unlinkChain(x);
    unlinkFromList(n, x);
}

void SuffixTree::addChild(NodeRef n, NodeRef x, int32_t xCount, uint8_t symbol) {
    xCount = makeRoom(n, xCount);
    ContextNode& p = nodes[n];
    ++p.childCountMinusOne;
    p.lastSymbol = symbol;
    ContextLeaf& c = links[x];
    c.parent = n;
    c.count = int16_t(xCount);
    c.symbol = symbol;
    linkChain(x);
    insertIntoList(n, x, xCount);
}

void SuffixTree::halve(NodeRef n) {
    ContextNode& p = nodes[n];
    p.escapeRun = 0;
    int32_t total = 0;
    for (NodeRef x = p.firstChild; x != kNone; x = links[x].nextSibling) {
        links[x].count = int16_t((links[x].count + 2) >> 1);
        total += links[x].count;
    }
    p.total = int16_t(total);
}

int32_t SuffixTree::makeRoom(NodeRef n, int32_t x) {
    while (nodes[n].total + x > limits.totalLimit) {
        halve(n);
        x -= x >> 2;
    }
    nodes[n].total = int16_t(nodes[n].total + x);
    return x;
}

void SuffixTree::checkLimits(NodeRef n) {
    const bool root = n == kRoot;
    const int32_t headLimit = root ? limits.rootHeadLimit : limits.headLimit;
    const int32_t totalLimit = root ? limits.rootTotalLimit : limits.totalLimit;
    const ContextNode& p = nodes[n];
    if (links[p.firstChild].count > headLimit || p.total > totalLimit) halve(n);
}

void SuffixTree::reorder(NodeRef n, NodeRef f) {
    const int32_t x = links[f].count;
    NodeRef& first = nodes[n].firstChild;
    while (links[first].count < x) {
        const NodeRef h = first;
        first = links[h].nextSibling;
        links[h].nextSibling = links[f].nextSibling;
        links[f].nextSibling = h;
    }
}

void SuffixTree::credit(NodeRef n, NodeRef f, int32_t inc, uint8_t symbol) {
    checkLimits(n);
    nodes[n].total = int16_t(nodes[n].total + inc);
    links[f].count = int16_t(links[f].count + inc);
    reorder(n, f);
    nodes[n].lastSymbol = symbol;
}

// Records the newer occurrence starting at i in x and, through the credit bits, in every
// second ancestor: each suffix updates an ancestor only every other time it passes.
void SuffixTree::propagateOccurrence(NodeRef x, int32_t i) {
    const int32_t tail = window.tail;
    for (;;) {
        const NodeRef p = links[x].parent;
        int32_t o = nodes[x].edgeStart - nodes[p].depth;
        if (o - tail < i - tail) {
            nodes[x].edgeStart = i + nodes[p].depth;
            o = i;
        }
        const bool wasSet = nodes[x].suffixLink & kCreditBit;
        nodes[x].suffixLink ^= kCreditBit;
        if (!wasSet || p == kRoot) return;
        x = p;
        i = o;
    }
}

void SuffixTree::canonize() {
    if (activeLength > 0 && activeNode == kNone) {
        activeNode = kRoot;
        activeChild = kNone;
        --activeLength;
    }
    while (activeLength > 0) {
        if (activeChild == kNone) {
            activeEdgeSymbol = window.at(window.head - activeLength);
            activeChild = findChild(activeNode, activeEdgeSymbol);
        }
        if (activeChild == kNone || isLeaf(activeChild)) return;
        const int32_t e = nodes[activeChild].depth - nodes[activeNode].depth;
        if (activeLength < e) return;
        activeNode = activeChild;
        activeLength -= e;
        activeChild = kNone;
    }
}

TreePoint SuffixTree::descend(NodeRef n, int32_t length) const {
    TreePoint p{n, kNone, length};
    while (p.length > 0) {
        p.child = findChild(p.node, window.at(window.head - p.length));
        if (p.child == kNone || isLeaf(p.child)) return p;
        const int32_t e = nodes[p.child].depth - nodes[p.node].depth;
        if (p.length < e) return p;
        p.node = p.child;
        p.length -= e;
        p.child = kNone;
    }
    return p;
}
