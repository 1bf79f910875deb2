#include "app/member_errors.h"

#include <cstdio>

void reportMemberError(const char* message) {
    // Standard output first, so the error stands after the line of the member it concerns.
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message);
    std::fflush(stderr);
}
