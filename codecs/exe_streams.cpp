/*
 * Reports damaged streams through raiseError, with one fixed message and no return.
 */
#include "codecs/exe_streams.h"

#include "base/error.h"

void raiseDamagedExeStreams() { raiseError("damaged executable code streams"); }
