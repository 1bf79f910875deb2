#include "fs/mask_list.h"

#include <string>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "fs/native_names.h"
#include "fs/wildcard_matcher.h"

namespace {

// Matching "*\" followed by the mask, without building that text: a run whose only useful
// starts are the name's backslashes, stopped like any run by the cut result.
bool matchesAfterSomeBackslash(const WildcardMatcher& matcher, const char* name) {
    for (const char* t = name; *t; ++t) {
        if (*t != '\\') continue;
        int result = matcher.match(matcher.pattern, t + 1);
        if (result != WildcardMatcher::NoMatch) return result == WildcardMatcher::Match;
    }
    return false;
}

// A mask without wildcards names one member, and names are told apart byte for byte;
// wildcard masks match without regard to case.
bool isLiteralMask(const char* mask) {
    for (const char* p = mask; *p; ++p)
        if (*p == '*' || *p == '?' || *p == '[') return false;
    return true;
}

}  // namespace

bool matchesMask(const char* mask, const char* name) {
    WildcardMatcher matcher(mask, isLiteralMask(mask));
    return matcher.matches(name) || matchesAfterSomeBackslash(matcher, name);
}

bool matchesAny(const StringList& masks, const char* name) {
    for (int i = 0; i < masks.count; ++i)
        if (matchesMask(masks.at(i), name)) return true;
    return false;
}

bool isSelected(const char* name, const StringList& includeMasks, const StringList& exclusions) {
    return !matchesAny(exclusions, name) && matchesAny(includeMasks, name);
}

void appendListFile(StringList& masks, const char* fileName) {
    // A list that cannot be opened ends the command in both programs: going on without
    // its masks would select (or delete) what the list was meant to keep out.
    DiskFile file;
    file.open(fileName, false, !isOrvikExp());

    std::string line;
    auto finishLine = [&] {
        if (!line.empty()) masks.appendCopy(toStoredName(line).c_str());
        line.clear();
    };
    char buffer[4096];
    for (;;) {
        if (!file.readSome(buffer, sizeof buffer)) raiseError("Cannot read data from file");
        if (file.lastCount == 0) break;
        for (uint32_t k = 0; k < file.lastCount; ++k) {
            if (buffer[k] == '\r' || buffer[k] == '\n')
                finishLine();
            else
                line += buffer[k];
        }
    }
    finishLine();
    file.close();
}
