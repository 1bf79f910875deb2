#include "app/solid_add.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "app/solid_rewrite.h"
#include "app/source_file.h"
#include "archive/archive_file.h"
#include "archive/prepared_member.h"
#include "archive/solid_unit.h"
#include "archive/thread_coding.h"
#include "archive/transform_trial.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/scratch_store.h"
#include "base/temp_file_registry.h"
#include "base/work_progress.h"
#include "base/worker_pool.h"
#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "codecs/detect_content.h"
#include "codecs/text_codec.h"
#include "fs/compare_names.h"
#include "fs/native_names.h"
#include "platform/path_ops.h"

namespace {

// Files that share a unit: the codec that codes them and the content parameters.
struct UnitKey {
    uint8_t codecId = 0;
    uint32_t params = 0;
    bool operator<(const UnitKey& other) const {
        return codecId != other.codecId ? codecId < other.codecId : params < other.params;
    }
};

struct Candidate {
    const AddStep* step = nullptr;
    ArchiveEntry entry;
    UnitKey key;
    bool own = false;  // keeps a block of its own
    std::string extension;
    std::string lines;  // what detection says, printed with the unit (a file of its own says it again)
};

// A regular file with bytes: what a unit may take. Directories, empty files and names
// that cannot be examined go the ordinary way.
bool mayJoinUnit(const char* name) {
    struct stat info {};
    if (::stat(platform::toNativePath(name).c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_size > 0;
}

// The size of a file on disk, the weight of its job; 0 when unknown.
uint64_t fileSize(const char* name) {
    struct stat info {};
    if (::stat(platform::toNativePath(name).c_str(), &info) != 0) return 0;
    return uint64_t(info.st_size);
}

std::string extensionOf(const char* name) {
    const char* leaf = std::strrchr(name, '\\');
    leaf = leaf != nullptr ? leaf + 1 : name;
    const char* dot = std::strrchr(leaf, '.');
    return dot != nullptr && dot != leaf ? std::string(dot + 1) : std::string();
}

// Detection and the transform trial of one file, as its own block would get them.
void detectCandidate(Candidate& candidate) {
    const char* name = candidate.step->name;
    ArchiveEntry& entry = candidate.entry;
    captureSource(name, entry);
    DiskFile source;
    const platform::FileVersion opened = openSource(name, source);
    if (opened.size < 0 || uint64_t(opened.size) > largestAddableSize)
        raiseSourceError("File too large to compress (2 GiB or more): " + toDisplayName(name));
    entry.size = uint64_t(opened.size);
    PagedStore store(source);
    DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
    candidate.lines += detectContent(store, uint32_t(entry.size), detection, settings.codecTable);
    candidate.lines += solidBodyCoder().tryTransforms(
        store, {settings.trialTransforms, settings.forcedCodecEntries, blockEngineOf(settings)}, settings.codecTable);
    candidate.lines += takeTextCodecNotice();
    candidate.extension = extensionOf(name);
    const CodecGroup& group = codecGroups[0];
    candidate.own = codecGroupCount != 1 || group.segmentCount != 1 || group.segmentOffset[0] != 0 ||
                    uint64_t(uint32_t(group.segmentLength[0])) != entry.size;
    if (candidate.own) return;
    const Codec& codec = codecForContent(settings.codecTable, group.codecId);
    // The audio coder works on whole frames of one file's format.
    if (codec.id() == uint8_t(ContentType::Audio)) candidate.own = true;
    candidate.key = UnitKey{codec.id(), codecParams};
}

// One unit: its members in order, and, once coded, its body and what went wrong; or one
// file with a block of its own, coded as a parallel add codes it.
struct UnitJob {
    const ArchiveEntry* keep = nullptr;  // or an old member copied as it is
    Candidate* own = nullptr;
    PreparedMember prepared;
    UnitKey key;
    std::vector<Candidate*> members;
    std::vector<ArchiveEntry> coded;  // the members whose bytes are in the unit
    std::vector<std::pair<Candidate*, std::string>> failed;
    DiskFile body;
    uint64_t bodyLength = 0;
    uint64_t inputSize = 0;
    bool restored = false;
    std::string notice;  // the text transform's, printed with the unit's statistics
    std::exception_ptr error;
    bool done = false;
};

// Appends the bytes of a file to the unit's input at its end and returns their CRC-32;
// the file must still be what detection saw.
uint32_t appendSource(const Candidate& candidate, PagedStore& input, int32_t at) {
    const char* name = candidate.step->name;
    DiskFile source;
    const platform::FileVersion opened = openSource(name, source);
    if (opened.size < 0 || uint64_t(opened.size) != candidate.entry.size)
        raiseSourceError("changed while being compressed: " + toDisplayName(name));
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(candidate.entry.size, 1 << 20)));
    uint32_t state = crc32Start;
    for (uint64_t done = 0; done < candidate.entry.size;) {
        size_t run = size_t(std::min<uint64_t>(candidate.entry.size - done, piece.size()));
        source.read(piece.data(), run);
        input.writeBlock(piece.data(), at + int32_t(done), int32_t(run));
        state = crc32Update(state, piece.data(), run);
        done += run;
    }
    checkSourceUnchanged(name, source, opened);
    return crc32Finish(state);
}

void codeUnit(UnitJob& job) {
    ScratchStore input;
    int32_t at = 0;
    for (Candidate* member : job.members) {
        try {
            ArchiveEntry entry = member->entry;
            entry.crc32 = appendSource(*member, *input, at);
            at += int32_t(entry.size);
            job.coded.push_back(entry);
        } catch (const SourceFileError& error) {
            job.failed.emplace_back(member, error.what());
        }
    }
    job.inputSize = uint64_t(at);
    if (job.coded.empty()) return;
    job.body.createTemp(tempFileRegistry);
    const Codec* codec = codecById(job.key.codecId);
    if (codec == nullptr) raiseError("unknown codec id " + std::to_string(job.key.codecId));
    job.restored = codeSolidUnitBody(*input, uint32_t(at), *codec, job.key.params, blockEngineOf(settings), job.body);
    job.notice = takeTextCodecNotice();
    job.bodyLength = uint64_t(job.body.tell());
}

// Groups the candidates by key, orders each group and cuts it into units; the files that
// keep their own blocks come first, in name order.
std::vector<std::unique_ptr<UnitJob>> planUnits(std::vector<Candidate>& candidates) {
    std::vector<Candidate*> own;
    std::map<UnitKey, std::vector<Candidate*>> groups;
    // The program's coder may hold a unit's input whole in memory, which bounds it too.
    const uint64_t limit = std::min(uint64_t(settings.solidUnitMb) << 20,
                                    solidBodyCoder().largestInput(blockEngineOf(settings)));
    for (Candidate& candidate : candidates) {
        if (candidate.own || candidate.entry.size >= limit)
            own.push_back(&candidate);
        else
            groups[candidate.key].push_back(&candidate);
    }
    std::vector<std::unique_ptr<UnitJob>> units;
    for (auto& [key, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [](const Candidate* a, const Candidate* b) {
            int c = compareNames(a->extension.c_str(), b->extension.c_str());
            return c != 0 ? c < 0 : compareNames(a->entry.name, b->entry.name) < 0;
        });
        std::unique_ptr<UnitJob> unit;
        uint64_t total = 0;
        for (Candidate* member : members) {
            if (unit && total + member->entry.size > limit) {
                units.push_back(std::move(unit));
                total = 0;
            }
            if (!unit) {
                unit = std::make_unique<UnitJob>();
                unit->key = key;
            }
            unit->members.push_back(member);
            total += member->entry.size;
        }
        if (unit) units.push_back(std::move(unit));
    }
    // A unit of one file gains nothing over the file's own block, which every reader takes.
    std::vector<std::unique_ptr<UnitJob>> kept;
    for (auto& unit : units)
        if (unit->members.size() == 1) own.push_back(unit->members.front());
    std::stable_sort(own.begin(), own.end(),
                     [](const Candidate* a, const Candidate* b) { return compareNames(a->entry.name, b->entry.name) < 0; });
    for (Candidate* candidate : own) {
        kept.push_back(std::make_unique<UnitJob>());
        kept.back()->own = candidate;
    }
    for (auto& unit : units)
        if (unit->members.size() > 1) kept.push_back(std::move(unit));
    return kept;
}

class SolidAdd {
public:
    SolidAdd(ArchiveFile& oldArchive, ArchiveFile& newArchive, AddFileFunction addOne, PrepareFileFunction prepare,
             const std::function<void(const char*)>& stored)
        : oldArchive(oldArchive), newArchive(newArchive), addOne(addOne), prepare(prepare), stored(stored) {}

    void run(const std::vector<AddStep>& steps, int workers) {
        std::vector<Candidate> candidates;
        candidates.reserve(steps.size());
        // Files that are not to join units, coded by the workers like the units.
        std::vector<Candidate> plain;
        plain.reserve(steps.size());
        // Kept members and plain files in the order of the steps, so that they keep name order.
        std::vector<std::unique_ptr<UnitJob>> units;
        auto keepInOrder = [&](const ArchiveEntry* old) {
            if (old == nullptr) return;
            if (old->isSolid()) {
                keptSolid.insert(old);
                return;
            }
            units.push_back(std::make_unique<UnitJob>());
            units.back()->keep = old;
        };
        for (const AddStep& step : steps) {
            if (step.kind == AddStep::Kind::Keep) {
                keepInOrder(step.old);
                continue;
            }
            announceAdding(step.name);
            if (step.kind == AddStep::Kind::Replace && !askOverwrite(settings.overwriteQuery)) {
                keepInOrder(step.old);
                continue;
            }
            if (settings.solid && mayJoinUnit(step.name)) {
                Candidate candidate;
                candidate.step = &step;
                candidates.push_back(candidate);
            } else {
                Candidate candidate;
                candidate.step = &step;
                candidate.own = true;
                candidate.entry.size = fileSize(step.name);
                plain.push_back(candidate);
                units.push_back(std::make_unique<UnitJob>());
                units.back()->own = &plain.back();
            }
        }
        // Detection of every candidate, in name order, before any unit is cut.
        std::vector<Candidate> detected;
        for (Candidate& candidate : candidates) {
            try {
                detectCandidate(candidate);
                detected.push_back(candidate);
            } catch (const SourceFileError& error) {
                takeTextCodecNotice();
                fail(*candidate.step, error.what());
            }
        }
        for (auto& unit : planUnits(detected)) units.push_back(std::move(unit));
        codeUnits(units, workers);
        keepSolidUnits(oldArchive, newArchive,
                       [this](const ArchiveEntry& entry) { return keptSolid.count(&entry) != 0; });
    }

private:
    void keepOld(const ArchiveEntry* old) {
        if (old == nullptr) return;
        if (old->isSolid())
            keptSolid.insert(old);
        else
            newArchive.copyKeptEntry(oldArchive, *old);
    }

    // A file that cannot be stored leaves the old member of its name, if any.
    void fail(const AddStep& step, const char* message) {
        reportMemberError(message);
        keepOld(step.old);
    }

    void addOwn(const AddStep& step) {
        int64_t start = newArchive.file.tell();
        try {
            addOne(step.name, newArchive);
            stored(step.name);
        } catch (const SourceFileError& error) {
            takeTextCodecNotice();
            newArchive.file.truncate(start);
            newArchive.file.seek(start);
            fail(step, error.what());
        }
    }

    // Codes a job on a worker.
    void code(UnitJob& job) {
        if (job.own == nullptr) return codeUnit(job);
        try {
            prepare(job.own->step->name, job.prepared);
        } catch (...) {
            job.prepared.error = std::current_exception();
            takeTextCodecNotice();
        }
    }

    void appendOwn(UnitJob& job) {
        PreparedMember& member = job.prepared;
        if (!member.messages.empty()) std::fputs(member.messages.c_str(), stdout);
        if (member.error) {
            try {
                std::rethrow_exception(member.error);
            } catch (const SourceFileError& error) {
                fail(*job.own->step, error.what());
            }
            return;
        }
        appendPreparedMember(member, newArchive);
        stored(job.own->step->name);
    }

    void append(UnitJob& unit) {
        if (unit.error) std::rethrow_exception(unit.error);
        if (unit.keep != nullptr) return newArchive.copyKeptEntry(oldArchive, *unit.keep);
        if (unit.own != nullptr) return appendOwn(unit);
        for (auto& [member, message] : unit.failed) fail(*member->step, message.c_str());
        if (unit.coded.empty()) return;
        appendSolidUnit(newArchive, unit.body, unit.bodyLength, unit.coded);
        unit.body.close();
        for (Candidate* member : unit.members) {
            bool failed = false;
            for (auto& failure : unit.failed) failed = failed || failure.first == member;
            if (!failed) stored(member->step->name);
        }
        if (settings.verbose) {
            for (Candidate* member : unit.members) std::fputs(member->lines.c_str(), stdout);
            std::fputs(unit.notice.c_str(), stdout);
            std::printf("solid unit of %d files: %s", int(unit.coded.size()),
                        statisticsLine(unit.inputSize, solidUnitHeaderSize + unit.bodyLength, unit.restored).c_str());
            std::fflush(stdout);
        }
    }

    // Units are coded on the workers, a few ahead, and appended in their order: the archive
    // is the same at any worker count.
    void codeUnits(std::vector<std::unique_ptr<UnitJob>>& units, int workers) {
        if (units.empty()) return;
        const size_t coding = size_t(std::count_if(units.begin(), units.end(), [](const auto& u) { return u->keep == nullptr; }));
        if (workers <= 1 || coding <= 1) {
            WorkProgress streamStop;
            std::unique_ptr<WorkerPool> streamWorkers = makeStreamWorkers(workers, streamStop);
            StreamPoolScope scope(streamWorkers.get(), streamStop);
            for (auto& unit : units) {
                if (unit->keep != nullptr) {
                    append(*unit);
                } else if (unit->own != nullptr) {
                    addOwn(*unit->own->step);
                } else {
                    codeUnit(*unit);
                    append(*unit);
                }
                unit.reset();
            }
            return;
        }
        std::mutex lock;
        std::condition_variable doneSignal;
        const size_t window = size_t(workers) * 2;
        size_t next = 0;
        // Set once the command ends with an error: the units in flight stop at their next check.
        WorkProgress stop;
        {
            WorkerPool pool(std::min<int>(workers, int(coding)), [&stop] {
                setThreadProgressShown(false);
                setThreadWorkProgress(&stop);
            });
            auto dispatch = [&](size_t k) {
                UnitJob* job = units[k].get();
                if (job->keep != nullptr) {
                    job->done = true;
                    return;
                }
                uint64_t weight = job->own != nullptr ? job->own->entry.size : 0;
                for (Candidate* member : job->members) weight += member->entry.size;
                pool.submit(weight, [this, job, &lock, &doneSignal] {
                    try {
                        code(*job);
                    } catch (...) {
                        job->error = std::current_exception();
                        takeTextCodecNotice();
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    job->done = true;
                    doneSignal.notify_all();
                });
            };
            std::exception_ptr first;
            for (size_t k = 0; k < units.size(); ++k) {
                while (next < units.size() && next < k + window) dispatch(next++);
                UnitJob& job = *units[k];
                {
                    std::unique_lock<std::mutex> guard(lock);
                    doneSignal.wait(guard, [&job] { return job.done; });
                }
                if (!first) {
                    try {
                        append(job);
                    } catch (...) {
                        first = std::current_exception();
                    }
                }
                if (first) {
                    stop.cancelled.store(true);
                    // Waits for the jobs in flight: they use this frame's lock.
                    for (size_t m = k + 1; m < next; ++m) {
                        std::unique_lock<std::mutex> guard(lock);
                        doneSignal.wait(guard, [&units, m] { return units[m]->done; });
                    }
                    break;
                }
                units[k].reset();
            }
            if (first) std::rethrow_exception(first);
        }
    }

    ArchiveFile& oldArchive;
    ArchiveFile& newArchive;
    AddFileFunction addOne;
    PrepareFileFunction prepare;
    const std::function<void(const char*)>& stored;
    std::set<const ArchiveEntry*> keptSolid;
};

}  // namespace

void runSolidAddSteps(const std::vector<AddStep>& steps, ArchiveFile& oldArchive, ArchiveFile& newArchive,
                      AddFileFunction addOne, PrepareFileFunction prepare, int workers,
                      const std::function<void(const char* name)>& stored) {
    // Without a way to code a file away from the archive, files are coded in turn.
    if (prepare == nullptr) workers = 1;
    SolidAdd(oldArchive, newArchive, addOne, prepare, stored).run(steps, workers);
}
