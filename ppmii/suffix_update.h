#pragma once
// The update of the shorter contexts after a symbol was coded: the coded symbol's state in
// each suffix is raised and moved towards the front of its list, and the path of those
// states is recorded for the tree growth that follows.
#include "ppmii/tree_growth.h"

namespace ppmii {

class SuffixUpdate : public TreeGrowth {
public:
    // Updates the suffixes of ctx (where the symbol was found) and records model.statePath.
    void updateSuffixes(Context* ctx);

private:
    // Position of symbol in c's states, or -1.
    [[gnu::always_inline]] inline int positionOf(Context* c, int symbol) const;
    State** walkSuffixes(Context* ctx, State** path);
};

}  // namespace ppmii
