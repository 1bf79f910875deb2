#pragma once
// Commands x, e and t with members decoded by workers: a bounded look-ahead of members is
// decoded at once, each into its own partial file beside its target (or only through the
// CRC for t), while the main thread announces, asks, places and reports in archive order,
// so that the output, the status and the tree are those of the serial run.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/command_progress.h"
#include "app/extraction_steps.h"

class ArchiveFile;
class MemberDecoder;
class WorkerPool;

// The workers for decoding these members of archive (indices into its entries): switch j,
// else as many as the process may use, fewer when the largest model memory their blocks
// store would not fit that many times; never more than the members with bytes to decode.
int extractWorkerCount(ArchiveFile& archive, const std::vector<int>& members);
// The largest model memory the blocks of these members store, in MB (at least 1; a block
// whose header cannot be read counts as 1, a value past the largest model as that).
uint16_t largestStoredMemoryMb(ArchiveFile& archive, const std::vector<int>& members);

class ParallelMembers {
public:
    // members: the entries the command handles, in archive order. tree is the extraction
    // tree of x and e, nullptr for t.
    ParallelMembers(ArchiveFile& archive, const std::vector<int>& members, MemberDecoder& decoder, int workers,
                    const platform::ExtractionTree* tree);
    // Waits for the workers; members never turned to leave nothing behind.
    ~ParallelMembers();
    ParallelMembers(const ParallelMembers&) = delete;
    ParallelMembers& operator=(const ParallelMembers&) = delete;

    // The step of members[k] for x and e, as the serial run takes it; raises its error.
    void extract(size_t k, std::vector<MadeDirectory>& made);
    // The check of members[k] for t (a file member, not damaged); raises its error.
    void test(size_t k, const std::string& shown);

private:
    struct Job;

    // Hands members after the current one to the workers while the look-ahead allows.
    void dispatchAhead();
    // False to stop the look-ahead at members[k] (its question is still to be asked, or
    // an earlier member's target stands in its way).
    bool consider(size_t k);
    bool blockedByPending(const std::string& name) const;
    void submit(size_t k, std::unique_ptr<Job> job);
    void beginTurn(size_t k);
    void endTurn(size_t k);
    // Waits for the job, drawing the command's progress meanwhile.
    void wait(Job& job);

    ArchiveFile& archive;
    const std::vector<int>& members;
    MemberDecoder& decoder;
    const platform::ExtractionTree* tree;

    std::mutex lock;
    std::condition_variable doneSignal;
    uint64_t completedBytes = 0;  // under lock

    // Before the pool: its threads are joined before the jobs they fill go away.
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::string> targets;  // each considered file member's target name
    std::multiset<std::string> pending;  // targets of members not yet turned
    size_t cursor = 0;
    size_t inFlight = 0;
    uint64_t bytesInFlight = 0;
    size_t window;
    int turned = 0;
    CommandProgress progress;
    std::unique_ptr<WorkerPool> pool;
};
