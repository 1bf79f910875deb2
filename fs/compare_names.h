#pragma once
// The order and equality of member names: byte by byte after case folding, so a name sorts
// before every longer name it begins (dir before dir\file); names that differ only in
// case are different names, ordered by their bytes. Returns -1, 0 (the same bytes) or +1.
int compareNames(const char* a, const char* b);
