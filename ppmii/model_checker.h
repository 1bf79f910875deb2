#pragma once
// A check of the context tree for tests: it walks the whole tree, so it is not cheap.
#include "ppmii/model_core.h"

namespace ppmii {

// Whether every context reachable from the root lies in the units area and not on a free
// list, every list lies in the units area, and every suffix is live and itself in the tree.
bool modelIsSound(const ModelCore& m);

}  // namespace ppmii
