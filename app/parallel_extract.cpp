#include "app/parallel_extract.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/extract_operation.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "app/worker_count.h"
#include "archive/archive_file.h"
#include "archive/thread_coding.h"
#include "base/error.h"
#include "base/worker_pool.h"
#include "platform/processor_budget.h"
#include "platform/reopened_file.h"

namespace {

// Members in flight: several per worker, so that a large member in turn leaves the others
// work; bounded with the scratch files of the running ones within the slots of the
// temporary-file registry (a partial file each, two scratch files per running decode).
size_t lookAheadMembers(int workers) {
    const size_t count = size_t(workers);
    const size_t slots = 200 > 2 * count ? 200 - 2 * count : 0;
    return std::max(count + 1, std::min(4 * count, slots));
}
// The most model memory a block may store (-m1024).
constexpr int largestModelMemoryMb = 1024;
// Bytes of members decoded ahead and not yet placed (their partial files, and for the
// ones running their scratch files); one member is always let through.
constexpr uint64_t lookAheadBytes = uint64_t(2) << 30;

bool hasBytesToDecode(const ArchiveEntry& entry) {
    return !entry.isDirectory() && !entry.damaged && entry.size > 0 && entry.size <= 0x7FFFFFFF;
}

uint64_t decodableBytes(const ArchiveFile& archive, const std::vector<int>& members) {
    uint64_t total = 0;
    for (int index : members)
        if (hasBytesToDecode(archive.entry(index))) total += archive.entry(index).size;
    return total;
}

// The model memory the member's block header stores; 0 when it cannot be read (the
// member's own step reports that).
uint16_t storedMemoryMb(ArchiveFile& archive, const ArchiveEntry& entry) {
    try {
        archive.file.seek(int64_t(entry.dataPos));
        if (!archive.findChunk(ChunkKind::Block)) return 0;
        uint8_t bytes[2];
        archive.file.read(bytes, 2);
        // A larger value is refused when the member is decoded and reserves nothing.
        return uint16_t(std::min(bytes[0] << 8 | bytes[1], int(largestModelMemoryMb)));
    } catch (const OrvikError&) {
        return 0;
    }
}

// True when name or a directory on its way is the target of a member still to be turned.
bool pathMeets(const std::multiset<std::string>& pending, const std::string& name) {
    if (pending.count(name) != 0) return true;
    for (size_t slash = name.find('\\'); slash != std::string::npos; slash = name.find('\\', slash + 1))
        if (pending.count(name.substr(0, slash)) != 0) return true;
    return false;
}

}  // namespace

uint16_t largestStoredMemoryMb(ArchiveFile& archive, const std::vector<int>& members) {
    uint16_t largest = 1;
    for (int index : members)
        if (hasBytesToDecode(archive.entry(index)))
            largest = std::max(largest, storedMemoryMb(archive, archive.entry(index)));
    return largest;
}

int extractWorkerCount(ArchiveFile& archive, const std::vector<int>& members) {
    const auto decodable = std::count_if(members.begin(), members.end(),
                                         [&archive](int index) { return hasBytesToDecode(archive.entry(index)); });
    if (decodable < 2) return 1;
    int workers = settings.workers != 0 ? settings.workers
                                        : fittingWorkerCount(platform::usableProcessors(), platform::availableMemory(),
                                                             largestStoredMemoryMb(archive, members));
    return int(std::min<int64_t>(workers, decodable));
}

// One member decoded by a worker: for x and e into its partial file beside its target,
// for t only through the CRC. The main thread makes everything but the decoding.
struct ParallelMembers::Job {
    const ArchiveEntry* entry = nullptr;
    std::unique_ptr<FileTarget> target;
    std::unique_ptr<PartialFile> output;
    ArchiveFile reader;  // a descriptor of the archive with a position of its own
    uint32_t crc = 0;
    std::exception_ptr error;
    bool done = false;  // under lock
};

ParallelMembers::ParallelMembers(ArchiveFile& archive, const std::vector<int>& members, MemberDecoder& decoder,
                                 int workers, const platform::ExtractionTree* tree)
    : archive(archive), members(members), decoder(decoder), tree(tree), jobs(members.size()),
      targets(members.size()), window(lookAheadMembers(workers)),
      progress(decodableBytes(archive, members), int(members.size())) {
    pool = std::make_unique<WorkerPool>(workers, [] { setThreadProgressShown(false); });
}

ParallelMembers::~ParallelMembers() {
    progress.erase();
    // Tasks not started are dropped, running ones end; then the jobs and their partial
    // files go.
    pool.reset();
}

bool ParallelMembers::blockedByPending(const std::string& name) const { return pathMeets(pending, name); }

bool ParallelMembers::consider(size_t k) {
    const ArchiveEntry& entry = archive.entry(members[k]);
    std::string name;
    if (tree != nullptr) {
        const std::string reduced = reduceMemberName(entry.name);
        if (reduced.empty() || entry.isDirectory()) return true;
        name = fileTargetName(reduced);
        // A member of the same name, or a file where this one needs a directory, comes
        // first: what this member meets is known only once that one is placed.
        if (blockedByPending(name)) return false;
    }
    if (!hasBytesToDecode(entry)) {
        targets[k] = name;
        if (!name.empty()) pending.insert(name);
        return true;
    }
    if (inFlight > 0 && bytesInFlight + entry.size > lookAheadBytes) return false;

    // Whatever cannot be made ahead is left to the member's own turn, which meets the same
    // failure in the serial order.
    auto job = std::make_unique<Job>();
    job->entry = &entry;
    try {
        decoder.prepare(entry);
        if (tree != nullptr) {
            job->target = std::make_unique<FileTarget>(*tree, name);
            platform::EntryKind existing = job->target->existing();
            if (existing != platform::EntryKind::Missing) {
                // Answers only ever become "always" or "never"; until then the user decides.
                if (existing == platform::EntryKind::Directory || settings.overwriteQuery.never) job.reset();
                else if (!settings.overwriteQuery.always) return false;
            }
            if (job) job->output = job->target->makePartial();
        }
        if (job) {
            job->reader.file.handle = platform::reopenForReading(archive.file.handle, archive.name.c_str());
            if (!job->reader.file.isOpen()) job.reset();
        }
    } catch (const OrvikError&) {
        job.reset();
    }
    targets[k] = name;
    if (!name.empty()) pending.insert(name);
    if (job) submit(k, std::move(job));
    return true;
}

void ParallelMembers::submit(size_t k, std::unique_ptr<Job> job) {
    Job* running = job.get();
    jobs[k] = std::move(job);
    ++inFlight;
    bytesInFlight += running->entry->size;
    MemberDecoder& decoder = this->decoder;
    // Oldest first: the member in turn is never left behind the ones after it.
    pool->submit(uint64_t(members.size() - k), [this, running, &decoder] {
        try {
            DiskFile* target = running->output ? &running->output->file : nullptr;
            running->crc = decoder.decode(running->reader, *running->entry, target);
        } catch (...) {
            running->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            running->done = true;
            completedBytes += running->entry->size;
        }
        doneSignal.notify_all();
    });
}

void ParallelMembers::dispatchAhead() {
    while (cursor < members.size() && inFlight < window) {
        if (!consider(cursor)) return;
        ++cursor;
    }
}

void ParallelMembers::beginTurn(size_t k) {
    dispatchAhead();
    // A member the look-ahead stopped at is taken in turn here, by the main thread.
    if (cursor <= k) {
        const ArchiveEntry& entry = archive.entry(members[k]);
        const std::string reduced = tree != nullptr && !entry.isDirectory() ? reduceMemberName(entry.name) : "";
        targets[k] = reduced.empty() ? "" : fileTargetName(reduced);
        if (!targets[k].empty()) pending.insert(targets[k]);
        cursor = k + 1;
    }
    dispatchAhead();
}

void ParallelMembers::endTurn(size_t k) {
    if (!targets[k].empty()) pending.erase(pending.find(targets[k]));
    if (jobs[k]) {
        --inFlight;
        bytesInFlight -= jobs[k]->entry->size;
        jobs[k].reset();
    } else if (hasBytesToDecode(archive.entry(members[k]))) {
        std::lock_guard<std::mutex> guard(lock);
        completedBytes += archive.entry(members[k]).size;
    }
    ++turned;
}

void ParallelMembers::wait(Job& job) {
    std::unique_lock<std::mutex> guard(lock);
    while (!job.done) {
        uint64_t done = completedBytes;
        guard.unlock();
        progress.show(done, turned);
        guard.lock();
        doneSignal.wait_for(guard, std::chrono::milliseconds(100), [&job] { return job.done; });
    }
    guard.unlock();
    progress.erase();
}

namespace {

// Ends a member's turn however its step ends.
template <typename End>
class TurnEnd {
public:
    explicit TurnEnd(End end) : end(end) {}
    ~TurnEnd() { end(); }
    TurnEnd(const TurnEnd&) = delete;
    TurnEnd& operator=(const TurnEnd&) = delete;

private:
    End end;
};

}  // namespace

void ParallelMembers::extract(size_t k, std::vector<MadeDirectory>& made) {
    beginTurn(k);
    TurnEnd end([this, k] { endTurn(k); });
    const ArchiveEntry& entry = archive.entry(members[k]);
    Job* job = jobs[k].get();
    if (job == nullptr) {
        const std::string reduced = reduceMemberName(entry.name);
        if (reduced.empty()) return;
        if (entry.isDirectory())
            extractDirectory(*tree, entry, reduced, &made);
        else
            extractFileMember(*tree, archive, entry, reduced, decoder);
        return;
    }
    // The serial step with the decoding done ahead: the size was checked and the decoder
    // prepared before the job was made.
    announceExtracting(job->target->name);
    wait(*job);
    if (!job->target->admit()) return;
    if (job->error) std::rethrow_exception(job->error);
    checkMemberCrc(entry, job->crc, job->target->name);
    job->target->place(*job->output, entry);
}

void ParallelMembers::test(size_t k, const std::string& shown) {
    beginTurn(k);
    TurnEnd end([this, k] { endTurn(k); });
    const ArchiveEntry& entry = archive.entry(members[k]);
    Job* job = jobs[k].get();
    if (job == nullptr) {
        testFileMember(archive, entry, shown, decoder);
        return;
    }
    wait(*job);
    if (job->error) std::rethrow_exception(job->error);
    checkTestedMember(entry, job->crc, shown);
}
