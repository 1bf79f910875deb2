#include "fs/native_names.h"

std::string toStoredName(std::string_view typed) {
    std::string name(typed);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::string toDisplayName(std::string_view stored) {
    std::string name(stored);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}
