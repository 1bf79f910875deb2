#include "app/parallel_add.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "archive/thread_coding.h"
#include "archive/prepared_member.h"
#include "app/command_progress.h"
#include "base/error.h"
#include "base/work_progress.h"
#include "base/worker_pool.h"
#include "codecs/text_codec.h"
#include "fs/native_names.h"
#include "platform/path_ops.h"

void announceAdding(const char* name) {
    std::printf("Adding %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
}

namespace {

// Size of a file on disk, the weight that puts large files first; 0 when unknown.
uint64_t fileWeight(const char* name) {
    struct stat info {};
    if (::stat(platform::toNativePath(name).c_str(), &info) != 0) return 0;
    return uint64_t(info.st_size);
}

// Names the add codes (or may code, when a question comes first).
int countFiles(const std::vector<AddStep>& steps) {
    int count = 0;
    for (const AddStep& step : steps) count += step.kind != AddStep::Kind::Keep;
    return count;
}

// Bytes of the files the add codes, the whole of the command's progress line.
uint64_t totalBytesOf(const std::vector<AddStep>& steps) {
    uint64_t total = 0;
    for (const AddStep& step : steps)
        if (step.kind != AddStep::Kind::Keep) total += fileWeight(step.name);
    return total;
}

// Added to a file's weight: a worker starts a queued file before it takes a long stream of
// a file in flight, which that file's own worker would otherwise code while the thief's
// file waits; streams go to workers that have no file to start.
constexpr uint64_t fileTaskPriority = uint64_t(1) << 62;

// How often the main thread redraws the command's line while it waits for a file.
constexpr std::chrono::milliseconds redrawPeriod{100};

class ParallelAdd {
public:
    ParallelAdd(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                PrepareFileFunction prepare, int workers, const std::function<void(const char*)>& stored)
        : steps(steps), oldArchive(oldArchive), newArchive(newArchive), prepare(prepare), stored(stored),
          line(totalBytesOf(steps), countFiles(steps)), jobs(steps.size()), window(size_t(workers) * 4),
          // Every worker codes files, and the long streams of any file in flight when it
          // has nothing else to do.
          pool(workers, [this] {
              setThreadProgressShown(false);
              setThreadStreamPool(&pool);
              setThreadWorkProgress(&progress);
          }) {}

    // Whatever ends the run, work still in flight stops at its next check.
    ~ParallelAdd() { progress.cancelled.store(true); }

    void run() {
        for (size_t k = 0; k < steps.size(); ++k) {
            dispatchAhead();
            const AddStep& step = steps[k];
            switch (step.kind) {
            case AddStep::Kind::Keep: newArchive.copyKeptEntry(oldArchive, *step.old); break;
            case AddStep::Kind::Add:
                line.erase();
                announceAdding(step.name);
                finish(k);
                break;
            case AddStep::Kind::Replace:
                line.erase();
                announceAdding(step.name);
                if (askOverwrite(settings.overwriteQuery)) {
                    if (!jobs[k]) pool.submitAll({dispatch(k)});
                    if (cursor == k) ++cursor;
                    dispatchAhead();
                    finish(k);
                } else {
                    if (cursor == k) ++cursor;
                    ++filesDone;
                    newArchive.copyKeptEntry(oldArchive, *step.old);
                }
                break;
            }
        }
        line.erase();
    }

private:
    struct Job {
        PreparedMember member;
        bool done = false;
    };

    // Hands steps to the workers while fewer than window files are in flight; stops at a
    // replacement whose question is still to be asked.
    void dispatchAhead() {
        // Queued together, so that the heaviest of them starts first.
        std::vector<WorkerPool::Task> batch;
        while (cursor < steps.size() && inFlight < window) {
            const AddStep& step = steps[cursor];
            if (step.kind == AddStep::Kind::Replace) {
                // Answers only ever become "always" or "never"; until then the user decides.
                if (settings.overwriteQuery.always)
                    batch.push_back(dispatch(cursor));
                else if (!settings.overwriteQuery.never)
                    break;
            } else if (step.kind == AddStep::Kind::Add) {
                batch.push_back(dispatch(cursor));
            }
            ++cursor;
        }
        pool.submitAll(std::move(batch));
    }

    // Makes step k's job and returns the task that codes it.
    WorkerPool::Task dispatch(size_t k) {
        jobs[k] = std::make_unique<Job>();
        Job* job = jobs[k].get();
        const char* name = steps[k].name;
        ++inFlight;
        return {fileTaskPriority + fileWeight(name), [this, job, name] {
            try {
                checkCancelled(&progress);
                prepare(name, job->member);
            } catch (...) {
                job->member.error = std::current_exception();
                // A notice of the failed file must not reach the worker's next file.
                takeTextCodecNotice();
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                job->done = true;
            }
            doneSignal.notify_all();
        }};
    }

    // Waits for step k's file, prints its lines and appends it, or raises its error.
    void finish(size_t k) {
        Job& job = *jobs[k];
        {
            std::unique_lock<std::mutex> guard(lock);
            // The main thread alone draws the command's line, while it waits.
            while (!doneSignal.wait_for(guard, redrawPeriod, [&job] { return job.done; })) {
                guard.unlock();
                line.show(uint64_t(progress.coded.load(std::memory_order_relaxed)), filesDone);
                guard.lock();
            }
        }
        --inFlight;
        ++filesDone;
        line.erase();
        if (!job.member.error && job.member.settle) {
            try {
                job.member.settle(job.member);
            } catch (...) {
                job.member.error = std::current_exception();
            }
        }
        if (!job.member.messages.empty()) std::fputs(job.member.messages.c_str(), stdout);
        if (job.member.error) {
            // A failure of the one file leaves the old member of its name, if any, and the
            // add goes on; any other ends the command.
            try {
                std::rethrow_exception(job.member.error);
            } catch (const SourceFileError& error) {
                reportMemberError(error.what());
                if (steps[k].old != nullptr) newArchive.copyKeptEntry(oldArchive, *steps[k].old);
            }
        } else {
            appendPreparedMember(job.member, newArchive);
            stored(steps[k].name);
        }
        jobs[k].reset();
    }

    const std::vector<AddStep>& steps;
    ArchiveFile& oldArchive;
    ArchiveFile& newArchive;
    PrepareFileFunction prepare;
    const std::function<void(const char*)>& stored;

    WorkProgress progress;
    CommandProgress line;
    int filesDone = 0;
    std::mutex lock;
    std::condition_variable doneSignal;
    // Before the pool: the pool's threads are joined before the jobs they fill go away.
    std::vector<std::unique_ptr<Job>> jobs;
    size_t cursor = 0;
    size_t inFlight = 0;
    size_t window;
    WorkerPool pool;
};

}  // namespace

void runAddStepsInParallel(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                           PrepareFileFunction prepare, int workers,
                           const std::function<void(const char* name)>& stored) {
    ParallelAdd(steps, oldArchive, newArchive, prepare, workers, stored).run();
}
