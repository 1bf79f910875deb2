#pragma once
// Shared pieces of the fuzz targets: the input put into a file the archive code can read,
// scratch files reused from run to run, and small-engine settings so that one run stays
// within the fuzzer's time and memory limits.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "base/disk_file.h"

namespace fuzz_support {

// A file of this process under $TMPDIR (else /tmp), emptied for every run.
class ReusedFile {
public:
    explicit ReusedFile(const char* role) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/orvik-fuzz-" + role + "-" +
                std::to_string(::getpid());
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) std::abort();
        ::unlink(path_.c_str());  // nothing remains when the fuzzer stops
    }
    ~ReusedFile() { ::close(fd_); }

    // A DiskFile on the emptied file (its own descriptor, at position 0), holding bytes.
    void open(DiskFile& file, const uint8_t* bytes = nullptr, size_t size = 0) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        if (size > 0 && ::pwrite(fd_, bytes, size, 0) != static_cast<ssize_t>(size)) std::abort();
        file.close();
        file.handle = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        file.seek(0);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// A file by name (for the code that opens archives by name), rewritten for every run.
inline std::string writeNamedFile(const char* role, const uint8_t* bytes, size_t size) {
    static std::string names[4];
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/orvik-fuzz-" + role + "-" +
                       std::to_string(::getpid()) + ".kq";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, bytes, size) != static_cast<ssize_t>(size))) std::abort();
    ::close(fd);
    return path;
}

// The process-wide settings at their defaults, once.
inline void startSettings() {
    static bool done = [] {
        resetSettings(settings);
        return true;
    }();
    (void)done;
}

// Small models: a run must stay fast and far below the memory limit.
inline void useSmallEngine(uint8_t orderByte) {
    startSettings();
    settings.memoryMb = 4;
    settings.order = static_cast<uint16_t>(2 + orderByte % 63);
}

inline uint32_t littleEndian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace fuzz_support
