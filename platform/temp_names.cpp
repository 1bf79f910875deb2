/*
 * Draws scratch file names from the clock, the process id and a counter, and creates files under
 * them. createTempFile tries candidates until an exclusive open succeeds; makeTempName builds on
 * it, while makeTempFileName hands out a candidate without touching the disk. The counter is the
 * only shared state, atomic so that threads can draw at once.
 */
#include "platform/temp_names.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Longest file part: "/kq" + 16 hex digits + ".tmp" + NUL.
constexpr size_t filePartRoom = 3 + 16 + 4 + 1;

std::atomic<uint64_t> nameCounter{0};

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

uint64_t nextCandidate() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_sec) * 1000000007ULL + static_cast<uint64_t>(now.tv_nsec);
    seed ^= static_cast<uint64_t>(getpid()) << 32;
    seed += nameCounter.fetch_add(1) * 0x9e3779b97f4a7c15ULL;
    // Keeping 32 bits gives at most 8 hexadecimal digits, and draws may coincide, so the exclusive
    // open decides whether a name is free.
    return mix(seed) & 0xffffffffULL;
}

}  // namespace

const char* tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // The longest directory accepted has 4072 characters: 4072 + 24 = 4096.
    if (dir == nullptr || *dir == '\0' || std::strlen(dir) + filePartRoom > tempNameSize) return "/tmp";
    return dir;
}

NativeHandle createTempFile(const char* directory, char (&name)[tempNameSize]) {
    size_t length = std::strlen(directory);
    while (length > 1 && directory[length - 1] == '/') --length;
    if (length + filePartRoom > tempNameSize) return invalidHandle;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::snprintf(name, tempNameSize, "%.*s/kq%llx.tmp", static_cast<int>(length), directory,
                      static_cast<unsigned long long>(nextCandidate()));
        int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Only a taken name or an interrupted call merits another draw; other errors, such as a
        // missing directory, end the loop.
        if (errno != EEXIST && errno != EINTR) break;
    }
    name[0] = '\0';
    return invalidHandle;
}

bool makeTempFileName(char (&name)[tempNameSize]) {
    std::snprintf(name, tempNameSize, "kq%llx.tmp", static_cast<unsigned long long>(nextCandidate()));
    return true;
}

bool isTempFileName(const char* fileName) {
    if (fileName[0] != 'k' || fileName[1] != 'q') return false;
    const char* p = fileName + 2;
    int digits = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p)) && !std::isupper(static_cast<unsigned char>(*p))) {
        ++p;
        ++digits;
    }
    // "kq1f.tmp" passes with two digits; in "kq1F.tmp" the scan stops at the capital F and the
    // suffix comparison fails.
    return digits >= 1 && digits <= 16 && std::strcmp(p, ".tmp") == 0;
}

bool makeTempName(const char* directory, char (&name)[tempNameSize]) {
    NativeHandle fd = createTempFile(directory, name);
    if (fd == invalidHandle) return false;
    ::close(fd);
    return true;
}

}  // namespace platform
