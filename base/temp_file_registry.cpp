#include "base/temp_file_registry.h"

#include <unistd.h>

#include <cstring>

#include "platform/console.h"

constinit TempFileRegistry tempFileRegistry;

TempFileRegistry::~TempFileRegistry() {
    for (int slot = 0; slot < slotCount; ++slot) {
        if (DiskFile* owner = owners[slot]) {
            if (owner->registry == this) owner->registry = nullptr;
            if (owner->enteredIn == this) owner->enteredIn = nullptr;
        }
    }
}

bool TempFileRegistry::registerFile(DiskFile& file, const char* name) {
    platform::InterruptBlock block;
    int slot = 0;
    while (slot < slotCount && inUse[slot]) ++slot;
    if (slot == slotCount) return false;
    char* target = names[slot];
    size_t prefix = 0;
    if (name[0] != '/') {
        if (::getcwd(target, nameSize) == nullptr) return false;
        prefix = std::strlen(target);
        if (prefix > 1) target[prefix++] = '/';
        else prefix = 1;  // the root itself
    }
    size_t length = std::strlen(name);
    if (prefix + length + 1 > static_cast<size_t>(nameSize)) return false;
    std::memcpy(target + prefix, name, length + 1);
    owners[slot] = &file;
    handles[slot] = file.handle;
    inUse[slot] = true;
    file.enteredIn = this;
    return true;
}

int TempFileRegistry::findOpen(platform::NativeHandle handle) const {
    if (handle < 0) return -1;
    for (int slot = 0; slot < slotCount; ++slot)
        if (inUse[slot] && handles[slot] == handle) return slot;
    return -1;
}

void TempFileRegistry::release(DiskFile& file) {
    platform::InterruptBlock block;
    int slot = findOpen(file.handle);
    if (slot < 0) return;
    platform::removeNativeName(names[slot]);
    names[slot][0] = '\0';
    owners[slot] = nullptr;
    inUse[slot] = false;
    if (file.enteredIn == this) file.enteredIn = nullptr;
}

void TempFileRegistry::noteClosed(DiskFile& file) {
    int slot = findOpen(file.handle);
    if (slot >= 0) {
        handles[slot] = platform::invalidHandle;
        owners[slot] = nullptr;
    }
    file.enteredIn = nullptr;
}

void TempFileRegistry::closeAndDeleteAll() {
    platform::InterruptBlock block;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!inUse[slot]) continue;
        if (handles[slot] != platform::invalidHandle) {
            platform::closeFile(handles[slot]);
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
    // The process ends right after, so the owners are left as they are.
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!inUse[slot]) continue;
        if (handles[slot] != platform::invalidHandle) platform::closeHandleFromSignal(handles[slot]);
        platform::removeNativeName(names[slot]);
        inUse[slot] = false;
    }
}

int TempFileRegistry::usedSlots() const {
    int used = 0;
    for (int slot = 0; slot < slotCount; ++slot) used += inUse[slot];
    return used;
}
