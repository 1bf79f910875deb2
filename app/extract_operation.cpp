#include "app/extract_operation.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/extraction_steps.h"
#include "app/parallel_extract.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/error.h"
#include "fs/name_selection.h"
#include "fs/native_names.h"
#include "platform/extraction_tree.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string reduceMemberName(const char* name) {
    const char* p = name;
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p += 2;
    std::string reduced;
    while (*p != '\0') {
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p)) ++p;
        std::string component(start, p);
        if (*p != '\0') ++p;
        if (component.empty() || component == "." || component == "..") continue;
        if (!reduced.empty()) reduced += '\\';
        reduced += component;
    }
    return reduced;
}

namespace {

// The workers' driver when the decoder may run on several threads and more than one
// worker would have members to decode; nullptr for the serial run.
std::unique_ptr<ParallelMembers> membersInParallel(ArchiveFile& archive, const std::vector<int>& members,
                                                   MemberDecoder& decoder, const platform::ExtractionTree* tree) {
    if (!decoder.concurrent()) return nullptr;
    int workers = decoder.workerCount(archive, members);
    if (workers == 0) workers = extractWorkerCount(archive, members);
    if (workers < 2) return nullptr;
    return std::make_unique<ParallelMembers>(archive, members, decoder, workers, tree);
}

void extractSelected(const platform::ExtractionTree& tree, ArchiveFile& archive, const ArchiveEntry& entry,
                     std::vector<MadeDirectory>* made, MemberDecoder& decoder) {
    std::string name = reduceMemberName(entry.name);
    if (name.empty()) return;
    if (entry.isDirectory())
        extractDirectory(tree, entry, name, made);
    else
        extractFileMember(tree, archive, entry, name, decoder);
}

}  // namespace

int testFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder) {
    std::vector<int> members;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        if (!entry.isDirectory() && selection.selects(entry.name, settings.exclusions)) members.push_back(i);
    }
    std::unique_ptr<ParallelMembers> parallel = membersInParallel(archive, members, decoder, nullptr);
    int tested = 0, failed = 0;
    for (size_t k = 0; k < members.size(); ++k) {
        const ArchiveEntry& entry = archive.entry(members[k]);
        std::string shown = toDisplayName(entry.name);
        ++tested;
        // A damaged entry was reported when the archive was opened.
        if (entry.damaged) {
            ++failed;
            std::printf("Testing %s failed\n", shown.c_str());
            continue;
        }
        // The line comes once the member is decoded: on a terminal the progress line holds
        // the same line meanwhile and is blanked when it ends.
        try {
            if (parallel)
                parallel->test(k, shown);
            else
                testFileMember(archive, entry, shown, decoder);
            reportTestOutcome(shown, nullptr);
        } catch (const OrvikError& error) {
            // A damaged member does not stop the test of the others.
            ++failed;
            reportTestOutcome(shown, &error);
        }
    }
    std::printf("%d member(s) tested, %d failed\n", tested, failed);
    std::fflush(stdout);
    return failed;
}

void extractEntryWith(ArchiveFile& archive, const ArchiveEntry& entry, MemberDecoder& decoder) {
    platform::ExtractionTree tree(settings.extractPath);
    extractSelected(tree, archive, entry, nullptr, decoder);
}

void extractFilesWith(ArchiveFile& archive, const NameSelection& selection, MemberDecoder& decoder) {
    platform::ExtractionTree tree(settings.extractPath);
    std::vector<int> members;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        // A damaged entry was reported when the archive was opened.
        if (!entry.damaged && selection.selects(entry.name, settings.exclusions)) members.push_back(i);
    }
    std::unique_ptr<ParallelMembers> parallel = membersInParallel(archive, members, decoder, &tree);
    std::vector<MadeDirectory> made;
    for (size_t k = 0; k < members.size(); ++k) {
        // One member that cannot be extracted does not stop the others.
        try {
            if (parallel)
                parallel->extract(k, made);
            else
                extractSelected(tree, archive, archive.entry(members[k]), &made, decoder);
        } catch (const OrvikError& error) {
            reportExtractFailure(archive.entry(members[k]), error);
        }
    }
    parallel.reset();
    // Creating members changed the directories' times; the deepest get theirs back first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) finishDirectory(tree, *it);
}
