#include "ppmii/model_checker.h"

#include <unordered_set>

namespace ppmii {

namespace {

// Every context reachable from the root lies in the units area, is not on a free list and
// has a live suffix; the lists lie in the units area too.
bool contextIsSound(const ModelCore& m, Context* c, int depth) {
    auto inUnits = [&m](uint32_t r) { return r >= m.memory.unitsStart && r < m.memory.hiUnit; };
    auto isFree = [&m](uint32_t r) { return *reinterpret_cast<uint32_t*>(m.poolAt(r)) == ModelMemory::kFreeMark; };
    const uint32_t r = m.refOf(c);
    if (!inUnits(r) || isFree(r)) return false;
    if (c->suffix ? (!inUnits(c->suffix) || isFree(c->suffix)) : c != m.model.root) return false;
    if (c->maxIndex && !inUnits(c->stats)) return false;
    State* p = m.firstState(c);
    for (int i = 0; i <= c->maxIndex; ++i) {
        const uint32_t successor = p[i].successor;
        if (m.isContext(successor) && depth <= m.model.maxOrder && !contextIsSound(m, m.contextAt(successor), depth + 1))
            return false;
    }
    return true;
}

// Gathers the contexts of the tree: the successors of a context below maxOrder are its
// children; at maxOrder they point across to other contexts of that order.
void collectContexts(const ModelCore& m, Context* c, int depth, std::unordered_set<uint32_t>& seen) {
    if (!seen.insert(m.refOf(c)).second || depth >= m.model.maxOrder) return;
    State* p = m.firstState(c);
    for (int i = 0; i <= c->maxIndex; ++i) {
        const uint32_t successor = p[i].successor;
        if (m.isContext(successor)) collectContexts(m, m.contextAt(successor), depth + 1, seen);
    }
}

}  // namespace

bool modelIsSound(const ModelCore& m) {
    if (!contextIsSound(m, m.model.root, 0)) return false;
    // A suffix that is not itself in the tree is never pruned or kept up to date: its
    // successors may point at freed units.
    std::unordered_set<uint32_t> seen;
    collectContexts(m, m.model.root, 0, seen);
    for (uint32_t r : seen) {
        const uint32_t suffix = m.contextAt(r)->suffix;
        if (suffix && !seen.count(suffix)) return false;
    }
    return true;
}

}  // namespace ppmii
