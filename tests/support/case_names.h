#pragma once
// Readable names for parameterised cases, so a failing case says which one it is.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

// A case description as a test name: each run of characters a test name may not hold
// becomes one '_', and none is left at either end.
inline std::string caseName(std::string_view description) {
    std::string name;
    bool gap = false;
    for (char ch : description) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap && !name.empty()) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// Name generator for cases that carry their description in a `name` field.
struct NameFromField {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace testing_support
