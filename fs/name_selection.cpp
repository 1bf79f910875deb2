#include "fs/name_selection.h"

#include <cstring>

#include "fs/compare_names.h"
#include "fs/mask_list.h"

NameSelection::NameSelection(const StringList& masks) {
    for (int i = 0; i < masks.count; ++i) add(masks.at(i), "", false);
}

void NameSelection::add(const std::string& stored, const std::string& typed, bool tree) {
    masks_.appendCopy(stored.c_str());
    items_.push_back(Item{typed, tree});
    used_.push_back(0);
}

bool NameSelection::matchesItem(int i, const char* name) const {
    const char* mask = masks_.at(i);
    if (matchesMask(mask, name)) return true;
    if (!items_[size_t(i)].tree) return false;
    // Below the directory: the name starts with the directory's name and a backslash.
    size_t length = std::strlen(mask);
    if (std::strlen(name) <= length || name[length] != '\\') return false;
    return compareNames(std::string(name, length).c_str(), mask) == 0;
}

bool NameSelection::selects(const char* name, const StringList& exclusions) const {
    // A typed name that matches only excluded names still matched: it is not reported.
    bool selected = false;
    for (int i = 0; i < masks_.count; ++i) {
        // Once the name is selected, only masks not yet used need a look.
        if (selected && used_[size_t(i)]) continue;
        if (matchesItem(i, name)) {
            selected = true;
            used_[size_t(i)] = 1;
        }
    }
    return selected && !matchesAny(exclusions, name);
}

std::vector<std::string> NameSelection::unmatched() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!used_[i] && !items_[i].typed.empty()) names.push_back(items_[i].typed);
    return names;
}

bool isPlainName(const std::string& mask) { return mask.find_first_of("*?[") == std::string::npos; }
