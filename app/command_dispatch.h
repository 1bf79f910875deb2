#pragma once
// Runs the command a request names: opens the archives, runs the operation, closes them
// and puts a rewritten archive in place of the old one.
#include "app/command_line.h"

void runRequest(const CommandRequest& request);
