// Removal of the oldest suffix once the window is full: its leaf goes, a node left with
// one child is merged into its parent, and an active point on the removed edge becomes a leaf.
#include "ppmstar/suffix_tree.h"

void SuffixTree::dropOldestSuffix() {
    canonize();
    const NodeRef lf = leafOfSlot(uint32_t(window.tail) & window.mask);
    const int32_t b = links[lf].count;
    const uint8_t lfSymbol = links[lf].symbol;
    const NodeRef p = links[lf].parent;
    removeChild(p, lf);
    links[lf].parent = kNone;

    if (lf == activeChild) {
        // The active suffix occurred only as a prefix of the removed one: it becomes a leaf.
        const NodeRef n = activeNode;
        const int32_t i = window.head - nodes[n].depth - activeLength;
        addChild(n, leafOfSlot(uint32_t(i) & window.mask), b, lfSymbol);
        if (n != kRoot) propagateOccurrence(n, i);
        activeNode = n == kRoot ? kNone : suffixOf(n);
        activeChild = kNone;
    } else if (p != kRoot && nodes[p].childCountMinusOne == 0) {
        const NodeRef q = links[p].parent;
        const NodeRef c = nodes[p].firstChild;
        const uint8_t m = links[p].symbol;
        const int32_t count = links[p].count;
        const int32_t lift = nodes[p].depth - nodes[q].depth;
        if (p == activeNode) {
            activeNode = q;
            activeEdgeSymbol = m;
            activeLength += lift;
        } else if (p == activeChild) {
            activeChild = c;
        }
        if ((nodes[p].suffixLink & kCreditBit) && q != kRoot)
            propagateOccurrence(q, nodes[p].edgeStart - nodes[q].depth);
        removeChild(q, p);
        removeChild(p, c);
        addChild(q, c, (4 * count + 16) >> 3, m);
        if (!isLeaf(c)) nodes[c].edgeStart -= lift;
        freeNode(p);
    }
    ++window.tail;
}
