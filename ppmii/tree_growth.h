#pragma once
// Growth of the context tree after a symbol was coded: the state added to every context
// from maxContext down to the one the symbol was found in, the successor contexts built for
// text positions, and the restart that prunes the tree when the pool is full.
#include <cstdint>

#include "ppmii/state_lists.h"

namespace ppmii {

class TreeGrowth : public StateLists {
public:
    // Adds the coded symbol (foundState in minContext) to the longer contexts and moves
    // maxContext and minContext to the symbol's successor; prunes the tree when memory runs out.
    void updateModel();

private:
    void appendPath(State* s);
    // Halves (scale 1) or keeps (scale 0) the frequencies of a context whose list lost states.
    void refresh(Context* ctx, int oldUnits, int scale);
    // Turns ctx into a one-state context holding st, freeing its list of `units` units.
    void moveInline(Context* ctx, State st, bool special, int units);
    uint32_t cutOff(Context* ctx, int depth);
    void restoreModel(Context* c);
    uint32_t createSuccessors(bool skipFirst, State* head, int first, Context* ctx);
    uint32_t findSuccessor();
};

}  // namespace ppmii
