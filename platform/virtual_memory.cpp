/*
 * Maps and unmaps anonymous memory, hints at large pages within it, and reports the machine's
 * memory size.
 */
#include "platform/virtual_memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void* reserveMemory(size_t bytes) {
    // mmap fails on a zero length, so an empty request is answered without a system call.
    if (bytes == 0) return nullptr;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void releaseMemory(void* block, size_t bytes) {
    if (block != nullptr) ::munmap(block, bytes);
}

void adviseHugePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the block: the advice must not reach a neighbouring mapping.
    const uintptr_t huge = uintptr_t(1) << 21;
    // The start rounds up and the end down: a block from 3 MB to 9 MB is advised from 4 MB to 8
    // MB.
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace platform

namespace platform {

uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Both factors are widened first, since the product can exceed a 32-bit long.
    return uint64_t(pages) * uint64_t(pageSize);
}

}  // namespace platform
