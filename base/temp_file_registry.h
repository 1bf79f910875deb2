#pragma once
// TempFileRegistry: the table of files that must not outlive a run. Scratch files made by
// DiskFile::createTemp delete themselves when closed; the new archive is entered directly
// and survives its close. closeAndDeleteAll removes whatever is still entered, also from
// an interrupt handler (only close and unlink are used there). Several threads may make
// and delete files at once; the handler, on whichever thread it runs, waits for files being
// made to be entered and then removes them all.
#include <atomic>
#include <mutex>

#include "base/disk_file.h"
#include "platform/temp_names.h"

class TempFileRegistry {
public:
    static constexpr int slotCount = 256;
    static constexpr int nameSize = static_cast<int>(platform::tempNameSize);

    // All zero, so the process-wide instance costs no space in the program file.
    constexpr TempFileRegistry() = default;
    // Files still entered stay on disk; their owners merely forget this registry.
    ~TempFileRegistry();
    TempFileRegistry(const TempFileRegistry&) = delete;
    TempFileRegistry& operator=(const TempFileRegistry&) = delete;

    // Enters file and its name in the lowest free slot; false (and nothing entered) when
    // all slots are taken. Does not make the file delete itself on close. A relative name
    // is stored as an absolute path, so later directory changes cannot misdirect the delete.
    bool registerFile(DiskFile& file, const char* name);
    // Deletes the file entered under file's handle and frees its slot; nothing if none.
    void release(DiskFile& file);
    // Closes what is still open, deletes every entered name, frees every slot.
    void closeAndDeleteAll();
    // The same with async-signal-safe calls only, for the interrupt handler.
    void closeAndDeleteAllFromSignal();

    int usedSlots() const;

    // Brackets making a file and entering it, so that an interrupt handler running on
    // another thread meanwhile waits for the entry instead of missing the file. Once the
    // handler has begun, a thread that starts making a file stops there for good.
    void beginCreation();
    void endCreation();

private:
    friend class DiskFile;
    int findOpen(platform::NativeHandle handle) const;
    void noteClosed(DiskFile& file);

    // Serialises the threads that enter, release and delete; the handler takes no lock and
    // reads a slot only once inUse publishes it.
    mutable std::mutex lock;
    std::atomic<int> creating{0};
    std::atomic<bool> closing{false};
    std::atomic<bool> inUse[slotCount]{};
    // The open file of a slot in use; invalidHandle once its owner closed it, while the
    // name stays entered until deleted.
    std::atomic<platform::NativeHandle> handles[slotCount]{};
    DiskFile* owners[slotCount]{};
    char names[slotCount][nameSize]{};
};

// The process-wide registry, usable before any code runs.
extern constinit TempFileRegistry tempFileRegistry;
