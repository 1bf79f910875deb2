#pragma once
// Sorts lists of names (a directory listing, a mask list) in compareNames order.
#include "base/hat.h"
#include "fs/compare_names.h"

class NameComparator : public Comparator<char*> {
public:
    int compare(char* const& left, char* const& right) const override { return compareNames(left, right); }
};
