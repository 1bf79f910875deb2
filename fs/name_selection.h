#pragma once
// What the names of a command line select. Masks match as always (the whole name, or its
// tail after a backslash); a typed name that stands for a directory also selects every
// name below it. The selection remembers which typed names selected something, so that
// one that selected nothing can be reported by name.
#include <string>
#include <vector>

#include "base/hat.h"

class NameSelection {
public:
    NameSelection() = default;
    // The masks alone, none of them reported.
    NameSelection(const StringList& masks);  // NOLINT: a mask list is a selection

    // stored: the mask in the form names are matched in; typed: what the user typed,
    // shown when it selects nothing (empty: never reported). With tree, the mask is a
    // directory name that also selects everything below it.
    void add(const std::string& stored, const std::string& typed, bool tree);

    // Not excluded, and matched by a mask or below a tree; records the masks that match it
    // (excluded or not).
    bool selects(const char* name, const StringList& exclusions) const;

    // The typed forms of reported masks that have matched nothing so far, in their order.
    std::vector<std::string> unmatched() const;

    int count() const { return masks_.count; }
    const char* storedAt(int i) const { return masks_.at(i); }
    bool treeAt(int i) const { return items_[size_t(i)].tree; }

private:
    struct Item {
        std::string typed;
        bool tree = false;
    };
    bool matchesItem(int i, const char* name) const;

    StringList masks_;
    std::vector<Item> items_;
    mutable std::vector<char> used_;
};

// True when the mask holds none of the characters that make it a pattern ('*', '?', '['),
// so that it names one path.
bool isPlainName(const std::string& mask);
