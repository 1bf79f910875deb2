#pragma once
// A paged store over a temporary file of its own, deleted when the scratch store goes away.
#include <cstdint>
#include <vector>

#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"

struct ScratchStore {
    DiskFile file;
    PagedStore store;

    ScratchStore() : store((file.createTemp(tempFileRegistry), file)) {}
    explicit ScratchStore(const std::vector<uint8_t>& bytes) : ScratchStore() { write(0, bytes); }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    PagedStore& operator*() { return store; }

    // Whole ranges in and out.
    void write(int32_t at, const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) store.writeBlock(bytes.data(), at, int32_t(bytes.size()));
    }
    std::vector<uint8_t> read(int32_t at, int32_t length) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (length > 0) store.readBlock(bytes.data(), at, length);
        return bytes;
    }
};
