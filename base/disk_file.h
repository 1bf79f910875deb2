#pragma once
// DiskFile: the one file abstraction, an unbuffered wrapper of an operating-system handle
// with strict reads and writes, 64-bit positions, little-endian integers, text lines and
// temporary files that delete themselves when closed.
#include <cstddef>
#include <cstdint>

#include "platform/native_file.h"
#include "platform/temp_names.h"

class TempFileRegistry;

class DiskFile {
public:
    // readLine works on buffers of this many bytes (a line holds at most 255 characters).
    static constexpr int lineBufferSize = 256;

    uint32_t lastCount = 0;
    platform::NativeHandle handle = platform::invalidHandle;
    // Set only by createTemp: the registry that deletes the file when it is closed.
    TempFileRegistry* registry = nullptr;

    DiskFile() = default;
    // A file still open is closed (a temporary one deleted) when its owner goes away.
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Each way of opening first closes what the object held.
    // "Cannot open file" when the system refuses. forWrite opens write-only and creates
    // the file if needed, never shortening an existing one; otherwise read-only.
    void open(const char* name, bool forWrite, bool shareRead);
    // A new empty read-write file in the temporary directory, entered in temps and deleted
    // when closed. "Cannot open file" when it cannot be made; orvik-exp instead leaves the
    // file unopened, so that its first read or write fails.
    void createTemp(TempFileRegistry& temps);
    // A new empty file named kq<hex>.tmp in directory, opened read-write; name receives
    // its path. Returns false when no name could be made (nothing is raised).
    bool createUniqueIn(const char* directory, char (&name)[platform::tempNameSize]);
    // The same, entered in temps in one step that no interrupt can split, without deleting
    // itself on close: the new archive, which survives unless the run is broken off.
    bool createEntered(const char* directory, char (&name)[platform::tempNameSize], TempFileRegistry& temps);
    // A sink that keeps nothing: writes only advance its position, which tell and size
    // report. Tells the coded size of a stream without storing it.
    void openCountingSink();
    void close();
    bool isOpen() const { return handle != platform::invalidHandle; }

    void seek(int64_t position);
    int64_t tell() const;
    int64_t size() const;
    // Cuts the file to size bytes; "Cannot write data to file" when the system refuses.
    void truncate(int64_t size);
    // Pushes the file to the disk; a no-op for scratch files, which are deleted on close.
    void flush();

    // Strict: fewer bytes than asked raise "Cannot read data from file" / "Cannot write
    // data to file".
    void read(void* buffer, size_t count);
    void write(const void* buffer, size_t count);
    // Up to count bytes without any check; lastCount tells how many arrived.
    bool readSome(void* buffer, size_t count);

    // Little-endian unsigned integers of 1 to 8 bytes.
    uint64_t readUInt(int width);
    void writeUInt(uint64_t value, int width);
    uint8_t readByte();
    void writeByte(uint8_t value);

    // One line without its terminator (CR or LF); true at the end of the file. A longer
    // line is cut after 255 characters and its 256th dropped; CR LF yields an empty line.
    bool readLine(char (&line)[lineBufferSize]);

private:
    friend class TempFileRegistry;
    // Registry holding this file's slot, whichever way it was entered; told of the close
    // so that a slot never keeps a descriptor number the system may hand out again.
    TempFileRegistry* enteredIn = nullptr;
    bool counting = false;
    int64_t countedBytes = 0;
};

// Copies count bytes from source's position to destination's position in pieces of at
// most 1 MiB.
void copyBytes(DiskFile& source, DiskFile& destination, int64_t count);
