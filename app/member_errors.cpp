#include "app/member_errors.h"

#include <cstdio>

#include "base/error.h"

namespace {

int reported = 0;

}  // namespace

void reportMemberError(const char* message) {
    // Standard output first, so the error stands after the line of the member it concerns.
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message);
    std::fflush(stderr);
    ++reported;
}

int memberErrorCount() { return reported; }

void raiseIfMembersFailed(const std::string& what) {
    if (reported == 0) return;
    raiseError(std::to_string(reported) + (reported == 1 ? " member " : " members ") + what);
}
