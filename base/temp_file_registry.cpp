/*
 * Keeps a fixed table of files to delete by the end of a run, each slot holding an absolute name,
 * an open handle and the owner. Ordinary threads change the table under lock; the signal sweep
 * takes no lock and relies on inUse alone, so an entry is filled first and published last. When
 * the owner closes an entered file, its name stays in the slot for a later sweep. beginCreation
 * and endCreation bracket making and entering a file, so that the sweep can wait for it.
 */
#include "base/temp_file_registry.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

constinit TempFileRegistry tempFileRegistry;

// registerFile sets enteredIn but not registry, so each back pointer is tested separately and
// cleared only if it names this object.
TempFileRegistry::~TempFileRegistry() {
    std::lock_guard<std::mutex> guard(lock);
    for (int slot = 0; slot < slotCount; ++slot) {
        if (DiskFile* owner = owners[slot]) {
            if (owner->registry == this) owner->registry = nullptr;
            if (owner->enteredIn == this) owner->enteredIn = nullptr;
        }
    }
}

bool TempFileRegistry::registerFile(DiskFile& file, const char* name) {
    platform::InterruptBlock block;
    std::lock_guard<std::mutex> guard(lock);
    int slot = 0;
    while (slot < slotCount && inUse[slot].load(std::memory_order_relaxed)) ++slot;
    if (slot == slotCount) return false;
    char* target = names[slot];
    size_t prefix = 0;
    if (name[0] != '/') {
        if (::getcwd(target, nameSize) == nullptr) return false;
        prefix = std::strlen(target);
        // In /tmp the name a.bin becomes /tmp/a.bin with prefix 5. In the root, getcwd already
        // ends in a slash, so none is added.
        if (prefix > 1) target[prefix++] = '/';
        else prefix = 1;  // the root itself
    }
    size_t length = std::strlen(name);
    // The extra 1 is the terminating null. Failing here leaves the slot free, because inUse has
    // not been set yet.
    if (prefix + length + 1 > static_cast<size_t>(nameSize)) return false;
    std::memcpy(target + prefix, name, length + 1);
    owners[slot] = &file;
    handles[slot].store(file.handle, std::memory_order_relaxed);
    // Pairs with the acquire load in the signal sweep: a handler that sees true also sees the
    // complete name and handle.
    inUse[slot].store(true, std::memory_order_release);
    file.enteredIn = this;
    return true;
}

int TempFileRegistry::findOpen(platform::NativeHandle handle) const {
    // Unused slots hold handle 0 at first, which is a valid number, so the loop has to test inUse
    // as well as the handle.
    if (handle < 0) return -1;
    for (int slot = 0; slot < slotCount; ++slot)
        if (inUse[slot].load(std::memory_order_relaxed) && handles[slot].load(std::memory_order_relaxed) == handle)
            return slot;
    return -1;
}

void TempFileRegistry::release(DiskFile& file) {
    platform::InterruptBlock block;
    std::lock_guard<std::mutex> guard(lock);
    int slot = findOpen(file.handle);
    if (slot < 0) return;
    // The file goes before inUse is cleared, so a signal sweep does not find the slot free while
    // the file still exists.
    platform::removeNativeName(names[slot]);
    names[slot][0] = '\0';
    owners[slot] = nullptr;
    inUse[slot] = false;
    if (file.enteredIn == this) file.enteredIn = nullptr;
}

void TempFileRegistry::noteClosed(DiskFile& file) {
    std::lock_guard<std::mutex> guard(lock);
    int slot = findOpen(file.handle);
    if (slot >= 0) {
        handles[slot].store(platform::invalidHandle, std::memory_order_relaxed);
        owners[slot] = nullptr;
    }
    file.enteredIn = nullptr;
}

void TempFileRegistry::closeAndDeleteAll() {
    platform::InterruptBlock block;
    std::lock_guard<std::mutex> guard(lock);
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!inUse[slot].load(std::memory_order_relaxed)) continue;
        if (handles[slot].load(std::memory_order_relaxed) != platform::invalidHandle) {
            platform::closeFile(handles[slot].load(std::memory_order_relaxed));
            // The owner must not close the number again: it may have been reused.
            if (DiskFile* owner = owners[slot]) {
                owner->handle = platform::invalidHandle;
                owner->registry = nullptr;
                owner->enteredIn = nullptr;
            }
        }
        platform::removeNativeName(names[slot]);
        names[slot][0] = '\0';
        owners[slot] = nullptr;
        inUse[slot] = false;
    }
}

void TempFileRegistry::closeAndDeleteAllFromSignal() {
    // Files being made on other threads are waited for (a few milliseconds at most, two
    // seconds in the worst case), so that their names are entered before the sweep.
    closing.store(true);
    for (int wait = 0; wait < 2000 && creating.load() > 0; ++wait) {
        struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    // The process ends right after, so the owners are left as they are.
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!inUse[slot].load(std::memory_order_acquire)) continue;
        platform::NativeHandle handle = handles[slot].load(std::memory_order_relaxed);
        if (handle != platform::invalidHandle) platform::closeHandleFromSignal(handle);
        platform::removeNativeName(names[slot]);
        inUse[slot] = false;
    }
}

int TempFileRegistry::usedSlots() const {
    int used = 0;
    for (int slot = 0; slot < slotCount; ++slot) used += inUse[slot].load(std::memory_order_relaxed);
    return used;
}

void TempFileRegistry::beginCreation() {
    // The count is raised before closing is read, while the handler sets closing before it reads
    // the count. In sequentially consistent order at least one side sees the other: the handler
    // waits, or this thread stops below.
    creating.fetch_add(1);
    if (!closing.load()) return;
    // The handler is removing every file and ends the process: make none it cannot see.
    creating.fetch_sub(1);
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
}

// Call this only after registerFile has returned; lowering the count earlier would let the sweep
// run before the name is entered.
void TempFileRegistry::endCreation() { creating.fetch_sub(1); }
