#include "base/disk_file.h"

#include <cassert>
#include <memory>

#include "base/error.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "platform/console.h"

namespace {

// Making a file and entering it, announced to the registry for the handler's sake.
class Creation {
public:
    explicit Creation(TempFileRegistry& temps) : temps(temps) { temps.beginCreation(); }
    ~Creation() { temps.endCreation(); }
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

private:
    TempFileRegistry& temps;
};

}  // namespace

DiskFile::~DiskFile() { close(); }

void DiskFile::open(const char* name, bool forWrite, bool shareRead) {
    close();
    handle = platform::openFile(name, forWrite, shareRead && !isOrvikExp());
    if (handle == platform::invalidHandle) raiseError("Cannot open file");
}

void DiskFile::createTemp(TempFileRegistry& temps) {
    close();
    registry = &temps;
    // No interrupt may fall between making the file and entering it.
    platform::InterruptBlock block;
    Creation creation(temps);
    char name[platform::tempNameSize];
    handle = platform::createTempFile(platform::tempDirectory(), name);
    if (handle == platform::invalidHandle) {
        // orvik-exp reports the failure at the first read or write instead.
        if (isOrvikExp()) return;
        raiseError("Cannot open file");
    }
    // With every slot taken the name goes at once: the open file lives on until closed,
    // and nothing is left behind.
    if (!temps.registerFile(*this, name)) platform::removeNativeName(name);
}

bool DiskFile::createUniqueIn(const char* directory, char (&name)[platform::tempNameSize]) {
    close();
    handle = platform::createTempFile(directory, name);
    return handle != platform::invalidHandle;
}

bool DiskFile::createEntered(const char* directory, char (&name)[platform::tempNameSize], TempFileRegistry& temps) {
    platform::InterruptBlock block;
    Creation creation(temps);
    if (!createUniqueIn(directory, name)) return false;
    if (!temps.registerFile(*this, name)) {
        platform::closeFile(handle);
        handle = platform::invalidHandle;
        platform::removeNativeName(name);
        return false;
    }
    return true;
}

void DiskFile::openCountingSink() {
    close();
    counting = true;
    countedBytes = 0;
}

void DiskFile::close() {
    counting = false;
    if (!isOpen()) {
        registry = nullptr;
        return;
    }
    if (enteredIn == nullptr && registry == nullptr) {
        platform::closeFile(handle);
        handle = platform::invalidHandle;
        return;
    }
    platform::InterruptBlock block;
    TempFileRegistry* deleter = registry;
    if (deleter != nullptr) deleter->release(*this);
    if (enteredIn != nullptr) enteredIn->noteClosed(*this);
    platform::closeFile(handle);
    handle = platform::invalidHandle;
    registry = nullptr;
}

void DiskFile::seek(int64_t position) {
    if (counting)
        countedBytes = position;
    else
        platform::seekFile(handle, position);
}

int64_t DiskFile::tell() const { return counting ? countedBytes : platform::tellFile(handle); }

void DiskFile::truncate(int64_t size) {
    if (!platform::truncateFile(handle, size)) raiseError("Cannot write data to file");
}

int64_t DiskFile::size() const { return counting ? countedBytes : platform::fileSize(handle); }

// A scratch file is deleted when it is closed, so forcing it to the disk buys nothing and
// costs a disk round trip per coded stream; every other file really is synced.
void DiskFile::flush() {
    if (registry != nullptr || counting) return;
    platform::flushFile(handle);
}

bool DiskFile::readSome(void* buffer, size_t count) {
    size_t got = 0;
    bool ok = platform::readFile(handle, buffer, count, got);
    lastCount = static_cast<uint32_t>(got);
    return ok;
}

void DiskFile::read(void* buffer, size_t count) {
    size_t got = 0;
    bool ok = platform::readFile(handle, buffer, count, got);
    lastCount = static_cast<uint32_t>(got);
    if (!ok || got != count) raiseError("Cannot read data from file");
}

void DiskFile::write(const void* buffer, size_t count) {
    if (counting) {
        countedBytes += int64_t(count);
        lastCount = static_cast<uint32_t>(count);
        return;
    }
    size_t put = 0;
    bool ok = platform::writeFile(handle, buffer, count, put);
    lastCount = static_cast<uint32_t>(put);
    if (!ok || put != count) raiseError("Cannot write data to file");
}

uint64_t DiskFile::readUInt(int width) {
    assert(width >= 1 && width <= 8);
    unsigned char bytes[8];
    read(bytes, static_cast<size_t>(width));
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void DiskFile::writeUInt(uint64_t value, int width) {
    assert(width >= 1 && width <= 8);
    unsigned char bytes[8];
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write(bytes, static_cast<size_t>(width));
}

uint8_t DiskFile::readByte() {
    uint8_t value;
    read(&value, 1);
    return value;
}

void DiskFile::writeByte(uint8_t value) { write(&value, 1); }

bool DiskFile::readLine(char (&line)[lineBufferSize]) {
    int64_t start = tell();
    readSome(line, lineBufferSize);
    int n = static_cast<int>(lastCount);
    if (n == 0) {
        line[0] = '\0';
        return true;
    }
    // A terminator ends the line; a full buffer without one gives 255 characters and
    // drops the 256th, so the next line starts after it.
    int i = 0;
    while (i < n && i < lineBufferSize - 1 && line[i] != '\r' && line[i] != '\n') ++i;
    int64_t next = (i < n) ? start + i + 1 : start + n;
    line[i] = '\0';
    seek(next);
    return false;
}

void copyBytes(DiskFile& source, DiskFile& destination, int64_t count) {
    constexpr int64_t maxPiece = 1 << 20;
    if (count <= 0) return;
    size_t piece = static_cast<size_t>(count < maxPiece ? count : maxPiece);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[piece]);
    while (count > 0) {
        size_t now = static_cast<size_t>(count < static_cast<int64_t>(piece) ? count : static_cast<int64_t>(piece));
        source.read(buffer.get(), now);
        destination.write(buffer.get(), now);
        count -= static_cast<int64_t>(now);
    }
}
