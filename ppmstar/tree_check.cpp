// Structure checker of the suffix tree, for tests: walks the whole tree and compares it
// with the window. Slow (it compares context strings byte by byte); never on a coding path.
#include <string>
#include <vector>

#include "ppmstar/suffix_tree.h"

namespace {

std::string describe(const char* what, uint32_t ref) { return std::string(what) + " (ref " + std::to_string(ref) + ")"; }

}  // namespace

// Counts the pool nodes in use by walking the free list, which is threaded through nextSibling,
// and subtracting its length from windowSize. checkInvariants compares the result with a count
// that leaves out the root, so the root must not come from the pool.
int SuffixTree::liveNodes() const {
    int free = 0;
    for (NodeRef r = freeList; r != kNone; r = link(r).nextSibling) ++free;
    return int(windowSize) - free;
}

// Returns an empty string when every check passes, otherwise a message for the first one that
// fails. Internal children are checked before they are pushed, so the occurrence of a popped node
// other than the root is already known to lie in the window when its own children are compared
// with it.
std::string SuffixTree::checkInvariants() const {
    const PpmWindow& w = window;
    if (w.head - w.tail > int32_t(w.mask)) return "window holds more than D - 1 suffixes";

    // Start of the occurrence a node records, and the context it stands for.
    auto occurrence = [&](NodeRef x) { return node(x).edgeStart - node(link(x).parent).depth; };
    std::vector<uint8_t> seenLeaf(windowSize, 0);
    size_t children = 0;
    int internal = 0;
    std::vector<NodeRef> stack{kRoot};
    while (!stack.empty()) {
        const NodeRef n = stack.back();
        stack.pop_back();
        const ContextNode& nd = node(n);
        int count = 0;
        int32_t total = 0;
        for (NodeRef x = nd.firstChild; x != kNone; x = link(x).nextSibling) {
            ++count;
            // A symbol is one byte, so a node has at most 256 distinct children. A longer list is
            // a cycle or holds duplicates, and without this limit the loop might not end.
            if (count > 256) return describe("child list does not end", n);
            const ContextLeaf& c = link(x);
            total += c.count;
            if (c.parent != n) return describe("child's parent is not the node listing it", x);
            if (c.count <= 0) return describe("child count not positive", x);
            if (findChild(n, c.symbol) != x) return describe("child not found through the hash", x);
            if (w.at(edgeBegin(x, n)) != c.symbol) return describe("child symbol differs from its edge", x);
            if (isLeaf(x)) {
                const uint32_t k = slotOf(x);
                // Recovers the window position from the slot, which keeps only its low bits. With
                // mask 7, tail 13 and k 2, (2 - 13) & 7 is 5, so i is 18, and 18 & 7 is 2 again.
                const int32_t i = w.tail + int32_t((k - uint32_t(w.tail)) & w.mask);
                if (i >= w.head) return describe("leaf outside the window", x);
                if (i + nd.depth >= w.head) return describe("leaf edge empty", x);
                // The leaf's suffix begins with its parent's context.
                if (n != kRoot) {
                    const int32_t o = occurrence(n);
                    for (int32_t j = 0; j < nd.depth; ++j)
                        if (w.at(i + j) != w.at(o + j)) return describe("leaf suffix does not extend its parent", x);
                }
                seenLeaf[k] = 1;
            } else {
                if (!c.isInternal) return describe("node not marked internal", x);
                const ContextNode& cn = node(x);
                // Depth has to grow strictly on the way down, so no node can be its own descendant
                // and the walk ends.
                if (cn.depth <= nd.depth) return describe("node not deeper than its parent", x);
                const int32_t o = occurrence(x);
                if (o < w.tail || o + cn.depth > w.head) return describe("node occurrence outside the window", x);
                if (n != kRoot) {
                    const int32_t po = occurrence(n);
                    for (int32_t j = 0; j < nd.depth; ++j)
                        if (w.at(o + j) != w.at(po + j)) return describe("node context does not extend its parent", x);
                }
                // The suffix link leads to the context one symbol shorter.
                const NodeRef s = suffixOf(x);
                if (s == kNone) return describe("node without suffix link", x);
                if (node(s).depth != cn.depth - 1) return describe("suffix link depth", x);
                if (s != kRoot) {
                    const int32_t so = occurrence(s);
                    for (int32_t j = 0; j + 1 < cn.depth; ++j)
                        if (w.at(so + j) != w.at(o + 1 + j)) return describe("suffix link context", x);
                }
                stack.push_back(x);
                ++internal;
            }
        }
        children += size_t(count);
        if (n != kRoot && count < 2) return describe("node with fewer than two children", n);
        // A root without children has count 0, which wraps to 255, the value insertSymbol gives a
        // fresh node before its children are added.
        if (uint8_t(count - 1) != nd.childCountMinusOne) return describe("childCountMinusOne", n);
        if (total != nd.total) return describe("total differs from the sum of the counts", n);
    }

    // One leaf per window suffix longer than the active one (the shorter ones are implicit).
    const int32_t activeDepth =
        activeNode == kNone ? activeLength - 1 : node(activeNode).depth + activeLength;
    // With head 20 and activeDepth 3, the suffixes at 17, 18 and 19 must have no leaf, and the one
    // at 16 must have one.
    for (int32_t i = w.tail; i < w.head; ++i) {
        const bool expected = i < w.head - activeDepth;
        if (bool(seenLeaf[uint32_t(i) & w.mask]) != expected)
            return std::string(expected ? "missing" : "extra") + " leaf for the suffix at " + std::to_string(i);
    }
    for (uint32_t k = 0; k < windowSize; ++k)
        if (link(leafBase + k).parent != kNone && !seenLeaf[k]) return describe("leaf not in the tree", leafBase + k);

    size_t chained = 0;
    // The walk has already found each child through the hash, so equal totals leave no room for
    // stale entries. Stopping as soon as the total is exceeded also ends a chain that loops.
    for (uint32_t c = 0; c <= chainMask; ++c)
        for (NodeRef r = chains[c]; r != kNone; r = link(r).hashNext)
            if (++chained > children) return "hash chains hold more entries than the tree has children";
    if (chained != children) return "hash chains hold fewer entries than the tree has children";
    if (internal != liveNodes()) return "pool count differs from the nodes in the tree";
    return "";
}
