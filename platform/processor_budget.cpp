/*
 * Works out how many processors and how much memory the process can use, from the system's figures
 * and the limits of its cgroups. cgroupDirectories lists the process's cgroup with its ancestors,
 * because a limit set at one level also binds the levels below it. firstLine and cgroupNumber read
 * the values in each directory, and the two public functions apply them one after the other to the
 * system's figure.
 */
#include "platform/processor_budget.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace platform {

namespace {

// A file that cannot be opened gives an empty string, which cgroupNumber turns into -1, so callers
// need no test for missing files.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The directories of the process's cgroup and of every cgroup above it, innermost first:
// in the v2 hierarchy (version 2) or in the v1 hierarchy of the controller (version 1).
std::vector<std::string> cgroupDirectories(int version, const std::string& controller) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::vector<std::string> directories;
    // A line reads id:controllers:path. For the controller cpu, 4:cpu,cpuacct:/a/b yields
    // /sys/fs/cgroup/cpu,cpuacct/a/b, then the same with /a, then /sys/fs/cgroup/cpu,cpuacct
    // itself.
    while (std::getline(in, line)) {
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string root = "/sys/fs/cgroup";
        if (version == 2) {
            // The v2 hierarchy is the entry with id 0 and an empty controller list.
            if (line.rfind("0::", 0) != 0) continue;
        } else {
            // The added commas make this match whole names: cpu is found in cpu,cpuacct but not in
            // cpuset.
            if (("," + controllers + ",").find("," + controller + ",") == std::string::npos) continue;
            root += "/" + controllers;
        }
        std::string path = line.substr(second + 1);
        for (;;) {
            directories.push_back(root + (path == "/" ? std::string() : path));
            if (path.empty() || path == "/") break;
            size_t slash = path.rfind('/');
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    return directories;
}

// A number of a cgroup file, or -1 for "max", a missing file or anything else.
int64_t cgroupNumber(const std::string& text) {
    // A minus sign is refused as well, so the -1 by which cpu.cfs_quota_us says "no limit" comes
    // out as -1. Parsing stops at the first non-digit, so "50000 100000" gives 50000.
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

int usableProcessors() {
    int count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = 1;
    auto limit = [&count](int64_t quota, int64_t period) {
        // The share is rounded up: a quota of 150000 in a period of 100000 gives 249999 / 100000 =
        // 2 processors. The result is at least 1 and never above the count so far.
        if (quota > 0 && period > 0) count = int(std::min<int64_t>(count, std::max<int64_t>(1, (quota + period - 1) / period)));
    };
    for (const std::string& directory : cgroupDirectories(1, "cpu"))
        limit(cgroupNumber(firstLine(directory + "/cpu.cfs_quota_us")),
              cgroupNumber(firstLine(directory + "/cpu.cfs_period_us")));
    for (const std::string& directory : cgroupDirectories(2, "")) {
        // "quota period", or "max period" without a limit.
        std::string line = firstLine(directory + "/cpu.max");
        int64_t quota = cgroupNumber(line);
        size_t space = line.find(' ');
        if (quota <= 0 || space == std::string::npos) continue;
        limit(quota, cgroupNumber(line.substr(space + 1)));
    }
    return count;
}

uint64_t availableMemory() {
    uint64_t available = 0;
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        // Takes the rest of the line, including the unit if there is one, so that the next key is
        // read from the start of a line.
        std::getline(in, unit);
        if (key == "MemAvailable:") {
            // The kB of /proc/meminfo are units of 1024 bytes.
            available = value * 1024;
            break;
        }
    }
    auto lower = [&available](int64_t limit, int64_t used) {
        if (limit < 0) return;
        // An unreadable usage arrives as -1 and counts as 0, leaving the whole limit; usage at or
        // above the limit leaves nothing.
        uint64_t left = limit > used ? uint64_t(limit - std::max<int64_t>(used, 0)) : 0;
        available = available == 0 ? left : std::min(available, left);
    };
    for (const std::string& directory : cgroupDirectories(2, ""))
        lower(cgroupNumber(firstLine(directory + "/memory.max")), cgroupNumber(firstLine(directory + "/memory.current")));
    for (const std::string& directory : cgroupDirectories(1, "memory"))
        lower(cgroupNumber(firstLine(directory + "/memory.limit_in_bytes")),
              cgroupNumber(firstLine(directory + "/memory.usage_in_bytes")));
    return available;
}

}  // namespace platform
