#pragma once
// The steps of an add when solid units are involved (switch s, or an old archive that holds
// units). Old members without units are copied and directories and empty files are added
// as in any add; with switch s the other files are detected first, grouped by the codec
// and content parameters detection gives them (a file detection splits into several
// groups, or codes as audio, keeps a block of its own), ordered in each group by extension
// and then name, and coded as solid units of at most Settings.solidUnitMb MB of input, by
// workers when there are several. Old units follow, whole, re-coded without the members
// that were replaced, or left out.
#include <functional>
#include <vector>

#include "app/add_operation.h"
#include "app/parallel_add.h"

void runSolidAddSteps(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                      AddFileFunction addOne, PrepareFileFunction prepare, int workers,
                      const std::function<void(const char* name)>& stored);
