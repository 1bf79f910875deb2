#pragma once
// Suffix tree with counts over the sliding window of the PPM* engine. Every internal node
// is a context, its children the symbols that followed it in the window; the tree is
// extended on line (Ukkonen) and its oldest suffix removed when the window is full, so it
// always describes exactly the window.
//
// References are 32-bit numbers: 0 is none, 1 the root, 2 the dummy, 3..D+2 the node pool,
// and leafBase + k the leaf of window slot k. Nodes and leaves live in two arrays; a node's
// record holds its child fields (ContextLeaf) and its own (ContextNode) side by side.
#include <cstdint>
#include <memory>
#include <string>

#include "ppmstar/ppm_window.h"

using NodeRef = uint32_t;

// The six fields every child has; a leaf is only this (16 bytes).
struct ContextLeaf {
    NodeRef parent;       // none for an empty leaf and for the root
    NodeRef nextSibling;  // next child in the parent's list; in the free pool, the next free node
    NodeRef hashNext;     // next entry of the same child-hash chain
    int16_t count;        // count as a child of the parent
    uint8_t isInternal;
    uint8_t symbol;       // first symbol of the edge from the parent
};
static_assert(sizeof(ContextLeaf) == 16, "a leaf record is 16 bytes");

// Fields only an internal node has; its first six live in the link array.
struct ContextNode {
    NodeRef firstChild;
    int32_t edgeStart;    // absolute position where the incoming edge label begins
    int32_t depth;        // length of the context this node stands for
    uint32_t suffixLink;  // bits 30..0 the suffix node (0 none), bit 31 the credit bit
    int16_t total;        // sum of the children's counts
    uint8_t childCountMinusOne;  // 255 when empty (and for 256 children)
    uint8_t lastSymbol;   // symbol most recently credited or added here
    uint8_t hitRun;       // run of successful deterministic predictions
    uint8_t escapeRun;    // escapes since the children were last halved or credited
};

constexpr uint32_t kCreditBit = 0x80000000u;
constexpr NodeRef kNone = 0, kRoot = 1, kDummy = 2, kFirstPoolNode = 3;

// Count limits of one preset; the root has its own pair.
struct TreeLimits {
    int32_t totalLimit = 0, headLimit = 0;
    int32_t rootTotalLimit = 0, rootHeadLimit = 0;
};

// A point in the tree: at `node` when child is none, else `length` symbols into the edge
// to `child`.
struct TreePoint {
    NodeRef node;
    NodeRef child;
    int32_t length;
};

class SuffixTree {
public:
    PpmWindow window;
    TreeLimits limits;

    // Active point: the longest suffix of the window that occurs at least twice.
    NodeRef activeNode = kRoot;  // none stands for the virtual node below the root
    NodeRef activeChild = kNone;
    int32_t activeLength = 0;
    uint8_t activeEdgeSymbol = 0;
    // The child the coder credited for the current symbol; insertion skips it.
    NodeRef lastCredited = kDummy;

    // Makes (or reuses) the records for a window of 2^windowBits bytes and empties them.
    void start(int windowBits, const TreeLimits& treeLimits);
    void release();

    // Enters the byte at `head` (already stored in the window) and advances head.
    void insertSymbol(uint8_t a);
    // Removes the suffix that starts at `tail` and advances tail.
    void dropOldestSuffix();
    void canonize();

    // Record access.
    bool isLeaf(NodeRef r) const { return r >= leafBase; }
    ContextLeaf& link(NodeRef r) { return r < leafBase ? nodeRecords[r].link : leafRecords[r - leafBase]; }
    const ContextLeaf& link(NodeRef r) const { return r < leafBase ? nodeRecords[r].link : leafRecords[r - leafBase]; }
    ContextNode& node(NodeRef r) { return nodeRecords[r].node; }
    const ContextNode& node(NodeRef r) const { return nodeRecords[r].node; }
    NodeRef leafOfSlot(uint32_t k) const { return leafBase + k; }
    uint32_t slotOf(NodeRef leaf) const { return leaf - leafBase; }
    NodeRef suffixOf(NodeRef n) const { return node(n).suffixLink & ~kCreditBit; }
    int childCount(NodeRef n) const { return node(n).childCountMinusOne + 1; }

    NodeRef findChild(NodeRef n, uint8_t s) const {
        for (NodeRef r = chains[chainOf(n, s)]; r != kNone; r = link(r).hashNext)
            if (link(r).parent == n) return r;
        return kNone;
    }
    // findChild(s, y) where s is the suffix node of x's parent and y x's symbol: the child
    // lies on the path to x's suffix (its suffix node, or for a leaf the next suffix's leaf),
    // so it is found by climbing from there, mostly in one step, without the hash.
    NodeRef suffixChild(NodeRef x, NodeRef s, uint8_t y) const;
    // Where X's edge label begins, X a child of n.
    int32_t edgeBegin(NodeRef x, NodeRef n) const {
        return isLeaf(x) ? int32_t(slotOf(x)) + node(n).depth : node(x).edgeStart;
    }
    // edgeStart for a node; slot + tail for a leaf (the suffix start only until the window wraps).
    int32_t positionOf(NodeRef x) const {
        return isLeaf(x) ? int32_t(slotOf(x)) + window.tail : node(x).edgeStart;
    }
    // Descends from n by the last `length` symbols of the window as canonize does: stops at
    // a node, inside an edge, on a leaf edge, or where no child continues.
    TreePoint descend(NodeRef n, int32_t length) const;
    // descend(n, length) for the point one symbol shorter than p, n being p's node's suffix
    // node (the root, with length one less, below the root): the point lies on the path to
    // the suffix of p's child, so it is found by climbing from there.
    TreePoint suffixPoint(const TreePoint& p, NodeRef n, int32_t length) const;

    // Count bookkeeping.
    void halve(NodeRef n);
    // Halves n until a child of count x fits under the total limit; returns x as reduced.
    int32_t makeRoom(NodeRef n, int32_t x);
    // Halves n once when its head child or its total is over the node's limits.
    void checkLimits(NodeRef n);
    // Moves children of count below x from the head to just after f (f was raised to x).
    void reorder(NodeRef n, NodeRef f);
    // Raises child f of n by inc after the limit check, with reordering; sets lastSymbol.
    void credit(NodeRef n, NodeRef f, int32_t inc, uint8_t symbol);

    // Structure checker for tests: returns "" when every invariant holds, else what failed.
    std::string checkInvariants() const;
    int liveNodes() const;

private:
    uint32_t chainOf(NodeRef n, uint8_t s) const { return (uint32_t(s) ^ (n << 2)) & chainMask; }
    void linkChain(NodeRef x);
    void unlinkChain(NodeRef x);
    void insertIntoList(NodeRef n, NodeRef x, int32_t x_count);
    void unlinkFromList(NodeRef n, NodeRef x);
    // Takes x out of n: child count, total, hash chain and child list.
    void removeChild(NodeRef n, NodeRef x);
    // Makes room for x in n and enters x there with that count and symbol.
    void addChild(NodeRef n, NodeRef x, int32_t x_count, uint8_t symbol);
    void propagateOccurrence(NodeRef x, int32_t i);
    NodeRef takeNode();
    void freeNode(NodeRef n);

    // 2D chains, and never fewer than 2^17, so that one parent's 256 children always fall
    // into distinct chains (small windows exist only in tests).
    static constexpr uint32_t kMinChains = 1u << 17;
    uint32_t windowSize = 0;
    uint32_t chainCount = 0;
    uint32_t chainMask = 0;
    NodeRef leafBase = 0;
    NodeRef freeList = kNone;
    // A node's six child fields and its own sit together: one cache line serves both.
    struct NodeRecord {
        ContextLeaf link;
        ContextNode node;
    };
    std::unique_ptr<NodeRecord[]> nodeRecords;  // by node number
    std::unique_ptr<ContextLeaf[]> leafRecords; // by window slot
    std::unique_ptr<NodeRef[]> chains;     // 2D hash chain heads
};

inline NodeRef SuffixTree::suffixChild(NodeRef x, NodeRef s, uint8_t y) const {
    NodeRef c;
    if (isLeaf(x)) {
        c = leafOfSlot((slotOf(x) + 1) & window.mask);
        if (link(c).parent == kNone) return findChild(s, y);  // the next suffix is implicit
    } else {
        c = suffixOf(x);
    }
    const int32_t targetDepth = node(s).depth;
    for (int climb = 0; climb < 16; ++climb) {
        const NodeRef p = link(c).parent;
        if (p == s) return c;
        if (p == kNone || node(p).depth < targetDepth) break;
        c = p;
    }
    return findChild(s, y);
}

inline TreePoint SuffixTree::suffixPoint(const TreePoint& p, NodeRef n, int32_t length) const {
    NodeRef c;
    if (isLeaf(p.child)) {
        c = leafOfSlot((slotOf(p.child) + 1) & window.mask);
        if (link(c).parent == kNone) return descend(n, length);  // the next suffix is implicit
    } else {
        c = suffixOf(p.child);
    }
    const int32_t base = node(n).depth, target = base + length;
    for (int climb = 0; climb < 16; ++climb) {
        const NodeRef up = link(c).parent;
        if (up == kNone) break;
        const int32_t d = node(up).depth;
        if (d < base) break;
        if (d == target) return TreePoint{up, kNone, 0};
        if (d < target) return TreePoint{up, c, target - d};
        c = up;
    }
    return descend(n, length);
}
