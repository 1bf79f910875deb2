#pragma once
// The state of one PPMII engine, shared by the layers that make up the model: the pool, the
// model's variables, the side predictors, the estimator tables and the range coder, all held
// by value so that every access is an offset from the engine object. Several engines may
// exist at once; none shares anything with another.
#include <algorithm>
#include <cstdint>

#include "ppmii/estimator_tables.h"
#include "ppmii/model_memory.h"
#include "ppmii/model_types.h"
#include "ppmii/range_coder.h"
#include "ppmii/side_predictors.h"

namespace ppmii {

class ModelCore {
public:
    ModelMemory memory;
    ModelVars model;
    SidePredictors side;
    EstimatorTables tables;
    RangeCoder coder;
    // Set whenever the pool filled up and the model was pruned; cleared by the caller.
    bool restored = false;

    uint8_t* poolAt(uint32_t ref) const { return memory.base + ref; }
    Context* contextAt(uint32_t ref) const { return reinterpret_cast<Context*>(poolAt(ref)); }
    uint32_t refOf(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - memory.base); }
    State* statesOf(const Context* c) const { return reinterpret_cast<State*>(poolAt(c->stats)); }
    // The state list of either form: the inline state or the list.
    State* firstState(Context* c) const { return c->maxIndex ? statesOf(c) : oneState(c); }
    State* recentState(Context* c) const { return c->maxIndex ? statesOf(c) + recentIndex(c) : oneState(c); }
    Context* suffixOf(const Context* c) const { return c->suffix ? contextAt(c->suffix) : nullptr; }

    // Text positions lie below the units area and contexts inside it; comparing with
    // unitsStart stays right while the restart has already reset textPtr.
    bool isTextPosition(uint32_t successor) const { return successor != 0 && successor < memory.unitsStart; }
    bool isContext(uint32_t successor) const { return successor >= memory.unitsStart; }

    // The state of symbol s in c, or null.
    State* findState(Context* c, int s) const {
        if (c->maxIndex == 0) return oneState(c)->symbol == s ? oneState(c) : nullptr;
        State* list = statesOf(c);
        const int k = indexInList(list, c->maxIndex + 1, s);
        return k < 0 ? nullptr : list + k;
    }

    bool isMasked(int s) const { return model.charMask[s] == model.escCount; }
};

}  // namespace ppmii
