#pragma once
// What the process may use of the machine: the processors its affinity mask and its
// cgroup's quota allow, and the memory still available to it.
#include <cstdint>

namespace platform {

// At least 1: the processors of the affinity mask, fewer when the cgroup's cpu.max
// quota (cgroup v2 cpu.max or v1 cpu.cfs_quota_us, of its cgroup or one above) allows less.
int usableProcessors();

// Bytes the process may still take: MemAvailable, lowered to what the memory.max of its
// cgroup (v2 memory.max or v1 memory.limit_in_bytes, or one above) leaves beside its use.
// 0 when nothing is known.
uint64_t availableMemory();

}  // namespace platform
