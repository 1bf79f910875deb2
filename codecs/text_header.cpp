/*
 * Turns a TextHeader into its byte record and back. The writer and the reader go through the
 * fields in the same order with no tags between them, so a change on one side needs the same
 * change on the other. The mode byte comes first because it decides whether eolnLength follows.
 */
#include "codecs/text_header.h"

#include "base/error.h"

namespace {

void putUInt32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

class HeaderReader {
public:
    explicit HeaderReader(std::span<const uint8_t> bytes) : bytes(bytes) {}
    uint8_t byte() {
        if (pos >= bytes.size()) raiseError("damaged text stream: header cut short");
        return bytes[pos++];
    }
    uint32_t uint32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
        return v;
    }

private:
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};

}  // namespace

std::vector<uint8_t> writeTextHeader(const TextHeader& header) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(header.eolnMode));
    putUInt32(out, header.textLength);
    if (header.eolnMode != EolnMode::Off) putUInt32(out, header.eolnLength);
    putUInt32(out, header.capsLength);
    out.push_back(header.ngramCounts);
    putUInt32(out, header.packedLength);
    return out;
}

TextHeader readTextHeader(std::span<const uint8_t> bytes) {
    HeaderReader in(bytes);
    TextHeader h;
    uint8_t mode = in.byte();
    if (mode > uint8_t(EolnMode::Off)) raiseError("damaged text stream: unknown line-end mode");
    h.eolnMode = EolnMode(mode);
    h.textLength = in.uint32();
    // With the stage off no length was stored, and reading four bytes here would shift every later
    // field.
    h.eolnLength = h.eolnMode != EolnMode::Off ? in.uint32() : h.textLength;
    h.capsLength = in.uint32();
    h.ngramCounts = in.byte();
    h.packedLength = in.uint32();
    return h;
}
