#include "app/member_errors.h"

#include <cstdio>

#include "archive/archive_file.h"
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

void reportArchiveFindings(const ArchiveFile& archive) {
    for (const std::string& finding : archive.findings()) reportMemberError(finding.c_str());
}
