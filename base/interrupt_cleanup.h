#pragma once
// Clean-up of the process-wide TempFileRegistry, for the program entry of both programs:
// on SIGINT, SIGTERM or SIGHUP every entered file is closed and deleted and the process
// then ends by that signal; at the end of a run and after an error the entry calls
// finishTempFiles.

// Installs the interrupt handler; raises "Cannot set control handler" on failure.
void installInterruptCleanup();
// Restores the signal dispositions the process had before the install.
void removeInterruptCleanup();
// Closes and deletes every file still entered in the process-wide registry.
void finishTempFiles();
