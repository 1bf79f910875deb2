/*
 * Merges the names selected on disk with the members of an old archive into a list of steps, then
 * carries the steps out to write the new archive. addFilesWith sorts both sides, turns each name
 * into a Keep, Add or Replace step, and hands the steps to the solid writer, to the parallel
 * writer or to its own loop. Names reported as stored collect in one set, and the sources to move
 * are chosen from it alone. The global settings supply the switches, and their exclusion list
 * grows by the two archive names on each call.
 */
#include "app/add_operation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/parallel_add.h"
#include "app/worker_count.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/thread_coding.h"
#include "archive/entry_name_comparator.h"
#include "base/error.h"
#include "base/work_progress.h"
#include "base/worker_pool.h"
#include "codecs/text_codec.h"
#include "fs/compare_names.h"
#include "fs/directory_listing.h"
#include "fs/name_selection.h"
#include "fs/name_comparator.h"
#include "fs/native_names.h"
#include "platform/native_file.h"
#include "platform/path_ops.h"

namespace {

// Device and inode of a file, to know an archive under any of its names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    // Two unknown identities are unequal, so a name that could not be identified is not taken for
    // an archive. Without the known test a directory would equal an old archive whose identity is
    // missing, as both hold 0 and 0, and would be left out.
    bool operator==(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// stat follows symbolic links, so a link to the archive yields the archive's own device and inode.
// A failed stat, or anything but a regular file, gives an unknown identity.
FileIdentity identityOf(const std::string& name) {
    struct stat info {};
    if (::stat(platform::toNativePath(name.c_str()).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {info.st_dev, info.st_ino, true};
}

// The part of a native path after its last '/'.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void sayVerbose(std::string* collected, const std::string& text) {
    if (!settings.verbose || text.empty()) return;
    if (collected != nullptr)
        *collected += text;
    else
        std::fputs(text.c_str(), stdout);
}

// 1000 bytes packed to 250 give 25% and 2.000 bpb (250 * 8 / 1000). The percentage is cut, not
// rounded, and an empty file shows 100% and 8.000 to avoid a division by zero.
std::string statisticsLine(uint64_t size, uint64_t packedSize, bool modelWasRestored) {
    int percent = size == 0 ? 100 : int(int64_t(packedSize * 100) / int64_t(size));
    float ratio = size == 0 ? 8.0f : float(double(packedSize) * 8.0 / double(size));
    char line[128];
    std::snprintf(line, sizeof line, "%10" PRId64 " -> %10" PRId64 ", %3d%%, %2.3f bpb%s\n", int64_t(size),
                  int64_t(packedSize), percent, double(ratio), modelWasRestored ? ", *" : "");
    return line;
}

void addFilesWith(ArchiveFile& oldArchive, ArchiveFile& newArchive, DirectoryListing& listing,
                  const NameSelection& selection, std::vector<std::string>& movedSources,
                  AddFileFunction addOne, PrepareFileFunction prepare, int workerCount, SolidAddFunction solidAdd) {
    // The same condition leads to the solidAdd call below, so raising the error here keeps that
    // call from a null pointer and stops before the exclusions or the new archive are touched.
    if ((settings.solid || oldArchive.holdsSolidUnits) && solidAdd == nullptr)
        raiseError("this program writes no solid units");
    std::string newArchiveFileName = lastComponent(newArchive.name);
    settings.exclusions.appendCopy(toStoredName(oldArchive.name).c_str());
    settings.exclusions.appendCopy(newArchiveFileName.c_str());

    quickSort(listing, NameComparator());
    // The names above miss an archive reached through another path ("./arc.kq", an
    // absolute path, a link); its identity does not.
    FileIdentity oldIdentity = identityOf(oldArchive.name);
    FileIdentity newIdentity = identityOf(newArchive.name);
    std::vector<const char*> selected;
    for (int i = 0; i < listing.count; ++i) {
        const char* name = listing.at(i);
        if (!selection.selects(name, settings.exclusions)) continue;
        FileIdentity identity = identityOf(name);
        if (identity == oldIdentity || identity == newIdentity) continue;
        selected.push_back(name);
    }
    // The merge below advances by compareNames, so both sides must first be sorted in a matching
    // order. The steps then hold pointers to the entries, so the entry list must stay as it is
    // until they have run.
    quickSort(oldArchive.entries(), EntryNameComparator());

    std::vector<AddStep> steps;
    size_t i = 0;
    int j = 0;
    int oldCount = oldArchive.entryCount();
    // Old members a and c with selected files b and c give Keep a, Add b, Replace c. When one side
    // runs out, the loops below take the rest of the other, so at most one of them has work.
    while (i < selected.size() && j < oldCount) {
        const ArchiveEntry& old = oldArchive.entry(j);
        int c = compareNames(old.name, selected[i]);
        if (c < 0) {
            steps.push_back({AddStep::Kind::Keep, nullptr, &old});
            ++j;
        } else if (c > 0) {
            steps.push_back({AddStep::Kind::Add, selected[i], nullptr});
            ++i;
        } else {
            steps.push_back({AddStep::Kind::Replace, selected[i], &old});
            ++i;
            ++j;
        }
    }
    for (; i < selected.size(); ++i) steps.push_back({AddStep::Kind::Add, selected[i], nullptr});
    for (; j < oldCount; ++j) steps.push_back({AddStep::Kind::Keep, nullptr, &oldArchive.entry(j)});

    // Names whose files went into the new archive; only these may be moved.
    std::unordered_set<const char*> stored;
    // One worker is used when there is no prepare function or no file to add. Otherwise a nonzero
    // workerCount wins over the count taken from the settings.
    int workers = prepare == nullptr || selected.empty() ? 1 : workerCount != 0 ? workerCount : addWorkerCount(settings);
    if (settings.solid || oldArchive.holdsSolidUnits) {
        solidAdd(steps, oldArchive, newArchive, addOne, prepare, workers,
                 [&stored](const char* name) { stored.insert(name); });
    } else if (workers > 1 && selected.size() > 1) {
        runAddStepsInParallel(steps, oldArchive, newArchive, prepare, std::min<int>(workers, int(selected.size())),
                              [&stored](const char* name) { stored.insert(name); });
    } else {
        // One file: its streams are what the workers share.
        WorkProgress streamStop;
        std::unique_ptr<WorkerPool> streamWorkers = makeStreamWorkers(workers, streamStop);
        // Destruction runs in reverse: the scope ends first, then the pool, then the stop state
        // both were given. Keep the three declarations in this order.
        StreamPoolScope scope(streamWorkers.get(), streamStop);
        for (const AddStep& step : steps) {
            if (step.kind != AddStep::Kind::Keep) announceAdding(step.name);
            // The question is asked for Replace steps only, and a refusal is handled like Keep:
            // the old member is copied across.
            if (step.kind == AddStep::Kind::Keep ||
                (step.kind == AddStep::Kind::Replace && !askOverwrite(settings.overwriteQuery))) {
                newArchive.copyKeptEntry(oldArchive, *step.old);
                continue;
            }
            // A file that cannot be stored as it is leaves nothing in the new archive, which
            // keeps the old member of that name if there is one; the other files go on.
            int64_t start = newArchive.file.tell();
            try {
                addOne(step.name, newArchive);
                stored.insert(step.name);
            } catch (const SourceFileError& error) {
                takeTextCodecNotice();
                newArchive.file.truncate(start);
                newArchive.file.seek(start);
                reportMemberError(error.what());
                if (step.old != nullptr) newArchive.copyKeptEntry(oldArchive, *step.old);
            }
        }
    }

    if (!settings.moveSources) return;
    // From the last name to the first, so a directory comes after everything below it.
    for (int k = listing.count - 1; k >= 0; --k) {
        const char* name = listing.at(k);
        // The set compares pointers, not text. The lookup works because the steps carry the
        // pointers listing.at returned, so the listing must not change in between, and a stored
        // name must be reported with its step's own pointer, not a copy.
        if (stored.count(name) != 0) movedSources.emplace_back(name);
    }
}
