#pragma once
// Selection of names by lists of masks, and list files of masks.
#include "base/hat.h"

// True when the mask matches the whole name or its part after one of its backslashes.
bool matchesMask(const char* mask, const char* name);

// True when some mask of the list matches the whole name, or the part of the name after
// any of its backslashes (so file.txt selects docs\file.txt). An empty list matches
// nothing. Masks of any length are accepted.
bool matchesAny(const StringList& masks, const char* name);

// The rule every operation applies: not excluded, and included.
bool isSelected(const char* name, const StringList& includeMasks, const StringList& exclusions);

// Appends every non-empty line of the file as one mask, taken exactly as written except
// that the typed separator `/` becomes `\`. CR and LF each end a line; lines may be of any
// length. A file that cannot be opened raises "Cannot open file", except in orvik-exp,
// which goes on without it.
void appendListFile(StringList& masks, const char* fileName);
