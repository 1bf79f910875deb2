#pragma once
// Sorts archive entries by name in compareNames order, so that add can merge them with a
// sorted directory listing.
#include "archive/archive_file.h"
#include "base/hat.h"
#include "fs/compare_names.h"

class EntryNameComparator : public Comparator<ArchiveEntry*> {
public:
    int compare(ArchiveEntry* const& left, ArchiveEntry* const& right) const override {
        return compareNames(left->name, right->name);
    }
};
