// Ukkonen extension of the suffix tree by one symbol, with the count credits of insertion.
#include "ppmstar/suffix_tree.h"

void SuffixTree::insertSymbol(uint8_t a) {
    const int32_t h = window.head;
    // kDummy takes the link written in the first round, when no earlier node is waiting for one,
    // so the write at the end of a round needs no test.
    NodeRef prev = kDummy;
    for (;;) {
        canonize();
        NodeRef t;
        if (activeChild != kNone) {
            // The point lies inside an edge: stop if it continues with a, else split it.
            const NodeRef e = activeChild;
            const NodeRef n = activeNode;
            const uint8_t b = window.at(edgeBegin(e, n) + activeLength);
            if (b == a) break;

            const NodeRef m = takeNode();
            link(m).isInternal = 1;
            ContextNode& mn = node(m);
            mn.firstChild = kNone;
            mn.suffixLink = kCreditBit;
            mn.total = 0;
            mn.childCountMinusOne = 255;
            mn.hitRun = 0;
            mn.escapeRun = 0;
            // m records the newest occurrence of its context. With h 50, n at depth 2 and
            // activeLength 3, edgeStart is 47 and depth 5, so the context starts at 47 - 2 = 45
            // and ends just before h.
            mn.edgeStart = h - activeLength;
            mn.depth = node(n).depth + activeLength;

            const int32_t g = link(e).count;
            int32_t l;
            if (isLeaf(e)) {
                l = 3;
            } else {
                node(e).edgeStart += activeLength;
                // About five eighths of the old count plus 2: g = 8 gives 56 >> 3 = 7, and g = 1
                // gives 2.
                l = (5 * g + 16) >> 3;
            }
            removeChild(n, e);
            addChild(n, m, node(n).total < 128 ? g + 1 : g, activeEdgeSymbol);
            addChild(m, e, l, b);
            t = m;
        } else {
            if (activeNode == kNone) break;
            const NodeRef n = activeNode;
            const NodeRef f = findChild(n, a);
            if (f != kNone) {
                if (f != lastCredited) {
                    const int32_t inc = a == link(node(n).firstChild).symbol ? 6 : 4;
                    credit(n, f, inc, a);
                    const NodeRef s = suffixOf(n);
                    if (s != kNone) {
                        const NodeRef f2 = findChild(s, a);
                        if (f2 != kNone && !isLeaf(f2)) credit(s, f2, 2, a);
                    }
                }
                break;
            }
            t = n;
        }

        // The new leaf for the suffix that ends with a.
        addChild(t, leafOfSlot(uint32_t(h - node(t).depth) & window.mask), 2, a);
        // Only a node that existed before needs the newer occurrence; a freshly split m got it
        // through its edgeStart.
        if (t == activeNode && t != kRoot) propagateOccurrence(t, h - node(t).depth);

        node(prev).suffixLink = (node(prev).suffixLink & kCreditBit) | t;
        prev = t;
        // activeLength stays as it is, so below the new node the point may reach past the first
        // edge. canonize at the top of the loop settles that before activeChild is read.
        activeNode = activeNode == kRoot ? kNone : suffixOf(activeNode);
        activeChild = kNone;
    }
    node(prev).suffixLink = (node(prev).suffixLink & kCreditBit) | activeNode;
    ++activeLength;
    ++window.head;
}
