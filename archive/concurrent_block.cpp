#include "archive/concurrent_block.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/group_streams.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "base/scratch_store.h"
#include "base/temp_file_registry.h"
#include "base/work_progress.h"
#include "base/worker_pool.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "ppmii/context_model.h"
#include "ppmii/stream_coder.h"

using namespace group_streams;

namespace {

// Shorter streams are coded in place by the calling thread: handing them over (a copy,
// a scratch file, another thread's model) costs more than it gains.
constexpr int32_t streamJobMinimum = int32_t(1) << 15;

// One stream that any thread may code: its bytes in a store of its own (the group's
// scratch store is not for several threads), its own copy of the separator table (the
// next group's reset rewrites the thread's), and its code in a scratch file. Whoever
// claims it first codes it.
struct StreamJob {
    std::unique_ptr<ScratchStore> input;
    DiskFile output;
    int32_t length = 0;
    ppmii::StreamSettings settings{};
    std::array<uint8_t, 256> separators{};
    std::atomic<bool> claimed{false};
    // Under JobBoard::lock:
    bool done = false;
    bool restored = false;
    std::exception_ptr error;
};

// The jobs of one block, kept alive by the queued tasks too: a task left in the queue
// after the block is done finds its job claimed and returns.
struct JobBoard {
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<StreamJob>> jobs;
};

// A group whose transform has run: its header, and for each stream its job or nullptr
// when the stream is coded in place from the scratch store.
struct PendingGroup {
    const Codec* codec = nullptr;
    std::vector<uint8_t> header;
    std::unique_ptr<ScratchStore> scratch;
    std::array<uint8_t, 256> separators{};  // the table the group's transform left
    std::vector<StreamJob*> jobs;
};

void runJob(StreamJob& job, ppmii::ContextModel& model, ProgressBar& bar) {
    model.restored = false;
    ppmii::encodeStream(model, **job.input, 0, job.length, job.settings, job.output, bar);
}

// Codes a claimed job with the model modelOf gives, its ticks going to shared when there is
// one, and records how it ended under the board's lock.
template <class ModelOf>
void codeClaimedJob(JobBoard& board, StreamJob& job, WorkProgress* shared, ModelOf modelOf) {
    bool restored = false;
    std::exception_ptr error;
    try {
        ppmii::ContextModel& model = modelOf();
        if (shared != nullptr) {
            ProgressBar bar(job.length, *shared, true);
            runJob(job, model, bar);
        } else {
            ProgressBar bar(job.length, 0, 0, nullptr);
            runJob(job, model, bar);
        }
        restored = model.restored;
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(board.lock);
    job.done = true;
    job.restored = restored;
    job.error = error;
    board.finished.notify_all();
}

// Codes the job on a worker thread, unless someone claimed it first.
void workOn(const std::shared_ptr<JobBoard>& board, StreamJob& job, WorkProgress* shared) {
    if (job.claimed.exchange(true)) return;
    // Without a command's record (a file coded by the main thread), the worker's own
    // still stops the job when the command ends.
    if (shared == nullptr) shared = threadWorkProgress();
    codeClaimedJob(*board, job, shared, []() -> ppmii::ContextModel& { return threadModel(); });
}

// Erases the progress line however the group ends, so an error starts on a clean line.
struct GroupLine {
    explicit GroupLine(int64_t total, int number, int count, WorkProgress* shared)
        : bar(shared != nullptr ? ProgressBar(total, *shared, true)
              : threadProgressShown() ? ProgressBar(total, number, count)
                                      : ProgressBar(total, number, count, nullptr)) {}
    ~GroupLine() { bar.erase(); }
    ProgressBar bar;
};

// Codes, on the calling thread and into its own scratch file, the longest job of the
// block that nobody has started; false when there is none. The caller's model keeps its
// memory-full mark for its own streams.
bool codeAnUnclaimedJob(JobBoard& board, ppmii::ContextModel& model, WorkProgress* shared) {
    StreamJob* longest = nullptr;
    for (auto& job : board.jobs)
        if (!job->claimed.load() && (longest == nullptr || job->length > longest->length)) longest = job.get();
    if (longest == nullptr || longest->claimed.exchange(true)) return longest != nullptr;
    const bool before = model.restored;
    codeClaimedJob(board, *longest, shared, [&model]() -> ppmii::ContextModel& { return model; });
    model.restored = before;
    return true;
}

// Claims every job nobody has started, so that their queued tasks do nothing.
void abandon(JobBoard& board) {
    for (auto& job : board.jobs) job->claimed.store(true);
}

}  // namespace

bool encodeGroupsConcurrently(PagedStore& source, DiskFile& out, const CodecTable& table,
                              const BlockEngine& engine, ppmii::ContextModel& model, WorkerPool& pool) {
    WorkProgress* shared = threadWorkProgress();
    auto board = std::make_shared<JobBoard>();
    std::vector<PendingGroup> groups{size_t(codecGroupCount)};
    try {
        std::vector<uint8_t> buffer(size_t(1) << 20);
        for (int i = 0; i < codecGroupCount; ++i) {
            checkCancelled(shared);
            CodecGroup& group = codecGroups[i];
            PendingGroup& pending = groups[size_t(i)];
            pending.codec = &codecForContent(table, group.codecId);
            const Codec& codec = *pending.codec;
            pending.scratch = std::make_unique<ScratchStore>();
            codec.reset(group);
            codec.encode(source, **pending.scratch, group);
            pending.header = groupHeaderBytes(group, codec);
            pending.separators = separatorFlags;
            bool inPlace = false;
            std::vector<WorkerPool::Task> tasks;
            for (int j = 0; j < streamsOf(codec); ++j) {
                int32_t length = streamLength(group, codec, j);
                if (length < streamJobMinimum || !ppmii::streamModeRule(group.streamMode[j]).modelled) {
                    pending.jobs.push_back(nullptr);
                    inPlace = true;
                    continue;
                }
                board->jobs.push_back(std::make_unique<StreamJob>());
                StreamJob* job = board->jobs.back().get();
                job->length = length;
                job->input = std::make_unique<ScratchStore>();
                for (int32_t done = 0; done < length;) {
                    int32_t piece = std::min<int32_t>(length - done, int32_t(buffer.size()));
                    (**pending.scratch).readBlock(buffer.data(), streamStart(group, codec, j) + done, piece);
                    (**job->input).writeBlock(buffer.data(), done, piece);
                    done += piece;
                }
                job->output.createTemp(tempFileRegistry);
                job->separators = pending.separators;
                job->settings = {group.streamMode[j], engine.order, engine.memoryMb, job->separators.data()};
                pending.jobs.push_back(job);
                tasks.push_back({uint64_t(length), [board, job, shared] { workOn(board, *job, shared); }});
            }
            if (!inPlace) pending.scratch.reset();
            pool.submitAll(std::move(tasks));
        }

        bool restored = false;
        model.restored = false;
        for (int i = 0; i < codecGroupCount; ++i) {
            CodecGroup& group = codecGroups[i];
            PendingGroup& pending = groups[size_t(i)];
            const Codec& codec = *pending.codec;
            out.write(pending.header.data(), pending.header.size());
            GroupLine line(streamTotal(group, codec), i + 1, codecGroupCount, shared);
            for (int j = 0; j < streamsOf(codec); ++j) {
                StreamJob* job = pending.jobs[size_t(j)];
                if (job == nullptr) {
                    ppmii::StreamSettings settings{group.streamMode[j], engine.order, engine.memoryMb,
                                                   pending.separators.data()};
                    ppmii::encodeStream(model, **pending.scratch, streamStart(group, codec, j),
                                        streamLength(group, codec, j), settings, out, line.bar);
                    continue;
                }
                if (!job->claimed.exchange(true)) {
                    // Nobody took it yet: code it here, straight into the block.
                    ppmii::encodeStream(model, **job->input, 0, job->length, job->settings, out, line.bar);
                } else {
                    // Another thread has it: meanwhile this one codes the block's other
                    // jobs nobody has started, rather than wait idle.
                    for (;;) {
                        {
                            std::lock_guard<std::mutex> guard(board->lock);
                            if (job->done) break;
                        }
                        if (!codeAnUnclaimedJob(*board, model, shared)) break;
                    }
                    {
                        std::unique_lock<std::mutex> guard(board->lock);
                        board->finished.wait(guard, [job] { return job->done; });
                    }
                    if (job->error) std::rethrow_exception(job->error);
                    restored = restored || job->restored;
                    int64_t coded = job->output.tell();
                    job->output.seek(0);
                    copyBytes(job->output, out, coded);
                    if (!line.bar.sharesProgress())
                        for (int32_t k = 0; k < job->length; ++k) line.bar.tick();
                }
                job->output.close();
                job->input.reset();
            }
            line.bar.finish();
            pending.scratch.reset();
        }
        return restored || model.restored;
    } catch (...) {
        abandon(*board);
        throw;
    }
}
