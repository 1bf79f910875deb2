/*
 * Connects the process-wide tempFileRegistry to signals and to ordinary run ends, with a separate
 * registry call for each.
 */
#include "base/interrupt_cleanup.h"

#include "base/error.h"
#include "base/temp_file_registry.h"
#include "platform/console.h"

namespace {

void onInterrupt(int signalNumber) {
    // Deletion comes first because endBySignal ends the process.
    tempFileRegistry.closeAndDeleteAllFromSignal();
    platform::endBySignal(signalNumber);
}

}  // namespace

void installInterruptCleanup() {
    platform::ignoreFileSizeSignal();
    if (!platform::installInterruptHandler(onInterrupt)) raiseError("Cannot set control handler");
}

void removeInterruptCleanup() { platform::removeInterruptHandler(); }

void finishTempFiles() { tempFileRegistry.closeAndDeleteAll(); }
