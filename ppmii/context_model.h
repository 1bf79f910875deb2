#pragma once
// The PPMII context model of one engine: its pool, its tables and its range coder live in
// the object, restarted for every stream. Each byte is coded as a chain of yes/no decisions
// through the coder. The object is large (its tables and the coder's buffer): make it on
// the heap, once per worker, and reuse it for every stream.
//
// The model is built in layers, each a class that uses only the ones below it:
//   ModelCore       the state: pool, model variables, side predictors, tables, coder
//   StateLists      list operations several layers share (rescale, lazy frequencies)
//   TreeGrowth      new states and successor contexts; the restart when the pool is full
//   SuffixUpdate    the shorter contexts' update after a symbol
//   BinaryEstimator probabilities in one-state contexts
//   StateEstimator  probabilities in contexts with several states, the escape estimate
//   ContextModel    the coding of one symbol, and the interface below
#include "ppmii/state_estimate.h"

namespace ppmii {

class ContextModel : public StateEstimator {
public:
    // Starts a fresh model of order maxOrder (2..256) in a pool of memoryMb megabytes and
    // selects the coder's encoding or decoding hooks. The caller binds the coder
    // (`coder.bind`) to the stream.
    void start(int maxOrder, int memoryMb, bool encoding);

    // Codes one byte.
    void encodeSymbol(int symbol);
    // Decodes one byte; raises an error when damaged input leaves the model without a symbol.
    int decodeSymbol();
    // Feeds a symbol both sides know through the model without moving a byte: the coder's
    // encoding hooks are used with dryRun set, and the caller's hook selection is restored.
    void walkVirtualSymbol(int symbol);

private:
    bool decideBinary(Context* ctx);
    bool decideFirstContext(Context* ctx);
    bool decideMaskedContext(Context* ctx, int count);
    void advanceEscCount();
    int codeSymbol();
};

}  // namespace ppmii
