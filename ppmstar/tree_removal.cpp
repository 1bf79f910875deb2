// Removal of the oldest suffix once the window is full: its leaf goes, a node left with
// one child is merged into its parent, and an active point on the removed edge becomes a leaf.
#include "ppmstar/suffix_tree.h"

void SuffixTree::dropOldestSuffix() {
    canonize();
    const NodeRef lf = leafOfSlot(uint32_t(window.tail) & window.mask);
    const int32_t b = link(lf).count;
    const uint8_t lfSymbol = link(lf).symbol;
    const NodeRef p = link(lf).parent;
    removeChild(p, lf);
    link(lf).parent = kNone;

    if (lf == activeChild) {
        // The active suffix occurred only as a prefix of the removed one: it becomes a leaf.
        const NodeRef n = activeNode;
        const int32_t i = window.head - node(n).depth - activeLength;
        addChild(n, leafOfSlot(uint32_t(i) & window.mask), b, lfSymbol);
        if (n != kRoot) propagateOccurrence(n, i);
        activeNode = n == kRoot ? kNone : suffixOf(n);
        activeChild = kNone;
    } else if (p != kRoot && node(p).childCountMinusOne == 0) {
        const NodeRef q = link(p).parent;
        const NodeRef c = node(p).firstChild;
        const uint8_t m = link(p).symbol;
        const int32_t count = link(p).count;
        const int32_t lift = node(p).depth - node(q).depth;
        if (p == activeNode) {
            activeNode = q;
            activeEdgeSymbol = m;
            activeLength += lift;
        } else if (p == activeChild) {
            activeChild = c;
        }
        if ((node(p).suffixLink & kCreditBit) && q != kRoot)
            propagateOccurrence(q, node(p).edgeStart - node(q).depth);
        removeChild(q, p);
        removeChild(p, c);
        addChild(q, c, (4 * count + 16) >> 3, m);
        if (!isLeaf(c)) node(c).edgeStart -= lift;
        freeNode(p);
    }
    ++window.tail;
}
