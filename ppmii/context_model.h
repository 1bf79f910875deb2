#pragma once
// The PPMII context model: one process-wide model in the model pool, restarted for every
// stream. Each byte is coded as a chain of yes/no decisions through the range coder.

// Starts a fresh model of order maxOrder (2..256) in a pool of memoryMb megabytes and selects
// the coder's encoding or decoding hooks. The coder itself is bound by the caller.
void startModel(int maxOrder, int memoryMb, bool encoding);

// Codes one byte.
void encodeSymbol(int symbol);
// Decodes one byte; raises an error when damaged input leaves the model without a symbol.
int decodeSymbol();
// Feeds a symbol both sides know through the model without moving a byte: the coder's
// encoding hooks are used with dryRun set, and the caller's hook selection is restored.
void walkVirtualSymbol(int symbol);

// Set whenever the model memory filled up and the model was pruned; cleared by the caller.
extern bool modelRestored;
