#pragma once
// Builds archive files byte by byte from the chunk layout, independently of the reader and
// writer under test, and helpers shared by the archive and operation tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/program_kind.h"

namespace archive_bytes {

using Bytes = std::vector<unsigned char>;

inline void putLE(Bytes& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void putChunkHeader(Bytes& out, uint8_t kind, uint8_t check, uint32_t length) {
    out.push_back(kind);
    out.push_back(check);
    putLE(out, length, 4);
}

// A chunk with its payload, length declared as the payload size unless given.
inline void putChunk(Bytes& out, uint8_t kind, const Bytes& payload, uint8_t check = 0, int64_t length = -1) {
    putChunkHeader(out, kind, check, length < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The 12-byte archive header; "KQKQ" 23 or "O!KQ" 21, check byte the sum of the payload.
inline Bytes archiveHeader(const std::string& magic, uint16_t version) {
    Bytes payload(magic.begin(), magic.end());
    putLE(payload, version, 2);
    uint8_t sum = 0;
    for (unsigned char b : payload) sum = static_cast<uint8_t>(sum + b);
    Bytes out;
    putChunk(out, 0, payload, sum);
    return out;
}

inline Bytes orvikHeader() { return archiveHeader("KQKQ", 23); }
inline Bytes orvikExpHeader() { return archiveHeader("O!KQ", 21); }

struct Entry {
    uint8_t kind = 3;
    uint32_t attributes = 0x20;
    uint64_t creation = 0, access = 0, write = 0;
    uint64_t size = 0, packed = 0;
    uint32_t crc = 0xAA55AA55;
    int sharedPrefix = -1;  // relative kinds only: shared bytes minus one
    std::string tail;       // the name, or for relative kinds what follows the shared bytes
};

// An entry chunk with the declared length of the layout table: n + 27 (Dir, EmptyFile),
// n + 49 (File), n - s + 28 (RDir, EmptyRFile), n - s + 50 (RFile); here tail.size() is
// n - s.
inline void putEntry(Bytes& out, const Entry& e) {
    bool sizes = e.kind == 3 || e.kind == 4;
    bool relative = e.kind == 2 || e.kind == 4 || e.kind == 6;
    uint32_t declared = static_cast<uint32_t>(e.tail.size()) + (sizes ? 49 : 27) + (relative ? 1 : 0);
    putChunkHeader(out, e.kind, 0, declared);
    putLE(out, e.attributes, 4);
    putLE(out, e.creation, 8);
    putLE(out, e.access, 8);
    putLE(out, e.write, 8);
    if (sizes) {
        putLE(out, e.size, 8);
        putLE(out, e.packed, 8);
        putLE(out, e.crc, 4);
    }
    if (relative) out.push_back(static_cast<unsigned char>(e.sharedPrefix));
    out.insert(out.end(), e.tail.begin(), e.tail.end());
    out.push_back(0);
}

// A Block chunk whose payload is the given bytes.
inline void putBlock(Bytes& out, const Bytes& payload) { putChunk(out, 8, payload, 0xAA); }

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The message an action raises, or "" when it completes.
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const OrvikError& error) {
        return error.what();
    }
    return "";
}

// Sets the running program for one test and puts orvik back afterwards.
class ProgramScope {
public:
    explicit ProgramScope(ProgramKind kind) { programKind = kind; }
    ~ProgramScope() { programKind = ProgramKind::Orvik; }
    ProgramScope(const ProgramScope&) = delete;
    ProgramScope& operator=(const ProgramScope&) = delete;
};

}  // namespace archive_bytes
