/*
 * Replays the units listed in the main stream into the buffer, one instruction, filler, run or
 * data block at a time, and fetches displacements and immediates from the streams their kind
 * selects. Reads must keep the sequence marker, prefixes, opcode, ModRM, SIB, offset, immediate,
 * because the streams carry no positions. Short branches and 32-bit near branches other than calls
 * are written as zeros and noted as sites, for a later pass that gets the complete list of unit
 * starts.
 */
#include "codecs/exe_unit_decoder.h"

#include <cstring>

#include "codecs/exe_instruction.h"
#include "codecs/exe_value_coding.h"

namespace {

// Writes into the buffer with every write checked against its end.
class BufferWriter {
public:
    explicit BufferWriter(std::span<uint8_t> buffer) : data_(buffer.data()), size_(int32_t(buffer.size())) {}

    int32_t position() const { return pos_; }
    void put(uint32_t byte) {
        if (pos_ >= size_) raiseDamagedExeStreams();
        data_[pos_++] = uint8_t(byte);
    }
    void putLe(uint32_t value, int width) {
        for (int k = 0; k < width; ++k) put(value >> (8 * k));
    }
    void putBytes(const uint8_t* bytes, int32_t count) {
        // Comparing with the room left avoids an overflow in pos_ + count.
        if (count > size_ - pos_) raiseDamagedExeStreams();
        std::memcpy(data_ + pos_, bytes, size_t(count));
        pos_ += count;
    }
    void fill(uint8_t byte, int32_t end) {
        while (pos_ < end) put(byte);
    }

private:
    uint8_t* data_;
    int32_t size_;
    int32_t pos_ = 0;
};

void expectMarker(ExeStreamCursor& in, uint8_t marker) {
    if (in.next() != marker) raiseDamagedExeStreams();
}

uint32_t readBigEndian32(ExeStreamCursor& in) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | in.next();
    return v;
}

}  // namespace

DecodedUnits decodeUnits(const ExeVariant& variant, std::span<uint8_t> buffer, int32_t n,
                         ExeStreamCursors& streams) {
    DecodedUnits result;
    BufferWriter out(buffer);
    ExeStreamCursor& main = streams[exeMainStream];
    // The previous immediate of each stream, 0 at the start. It has to follow the encoder's
    // history, or values coded as differences come out wrong.
    std::array<uint32_t, exeStreamCount> lastImmediate = {};

    // Each turn writes at least one byte or raises, so the loop ends. The last unit may pass n and
    // use the spare bytes.
    while (out.position() < n) {
        result.unitStarts.push_back(out.position());
        expectMarker(main, variant.marker);
        int operandSize = 4, addressSize = 4;

        uint32_t c = main.next();
        while (opcodeFlags[c] == 0) {
            // XOR with 6 switches 4 to 2 and 2 back to 4, so a second identical prefix undoes the
            // first.
            if (c == 0x66) operandSize ^= 6;
            if (c == 0x67) addressSize ^= 6;
            out.put(c);
            expectMarker(main, variant.marker);
            c = main.next();
        }

        uint32_t op, flags;
        if (c == exeCodeData) {
            ExeStreamCursor& header = streams[exeDataHeaders];
            expectMarker(header, variant.marker);
            const uint8_t high = header.next();
            // A high byte equal to exeLahfMark is no length but stands for a real LAHF opcode.
            // Other headers hold the length less one: high 1 and low 4 give 256 + 4 + 1 = 261
            // bytes.
            if (high != exeLahfMark) {
                const int32_t length = 256 * high + header.next() + 1;
                out.putBytes(streams[exeDataBytes].take(size_t(length)), length);
                continue;
            }
            op = exeLahf;
            flags = opcodeFlags[op];
            out.put(op);
        } else if (c == exeCodeRun) {
            const uint8_t form = main.next();
            if (form == exeCodeFiller) {
                // Distance to the next 16-byte boundary: position 0x1009 gives 7. Distances 0 and
                // 1 are no filler and are refused.
                const int32_t fill = (-out.position()) & 15;
                if (fill < 2) raiseDamagedExeStreams();
                const auto pattern = paddingPattern(fill);
                out.putBytes(pattern.data(), fill);
                continue;
            }
            const bool nop = form >= 144 && form <= 146;
            const bool int3 = form >= 204 && form <= 206;
            if (!nop && !int3) raiseDamagedExeStreams();
            op = nop ? exeNop : exeInt3;
            flags = opcodeFlags[op];
            out.put(op);
            const int step = nop ? form - 144 : form - 204;  // 0 single, 1 to 8, 2 to 16
            // The first byte is already written, so an INT3 at 0x1002 leaves position 0x1003 and
            // step 1 fills up to 0x1008. If that byte reached the boundary itself, nothing is
            // added.
            if (step == 1) out.fill(uint8_t(op), (out.position() + 7) & ~7);
            if (step == 2) out.fill(uint8_t(op), (out.position() + 15) & ~15);
        } else if (c == exeCodeEscape) {
            const uint32_t second = main.next();
            // 0x37 is 55, the escape value itself, so that opcode has to arrive escaped; 0x70 to
            // 0x7F are the short conditional jumps. Any other byte belongs behind 0x0F.
            if (second == 0x37 || (second >= 0x70 && second <= 0x7F)) {
                op = second;
                flags = opcodeFlags[op];
                out.put(op);
            } else {
                op = 0x0F00 | second;
                flags = twoByteFlags[second];
                out.put(0x0F);
                out.put(second);
            }
        } else if (c == exeCodeTwoByte) {
            const uint32_t second = main.next();
            op = 0x0F00 | second;
            flags = twoByteFlags[second];
            out.put(0x0F);
            out.put(second);
        } else {
            op = c;
            flags = opcodeFlags[c];
            out.put(op);
        }

        uint32_t modrm = 0;
        if (flags & exeHasModRm) {
            modrm = main.next();
            out.put(modrm);
            uint32_t sib = 0;
            if (hasSib(modrm)) {
                sib = main.next();
                out.put(sib);
            }
            // Must precede the offset and immediate tests below, which use the updated flags.
            flags = addModRmFlags(op, flags, modrm, sib);
        }

        // Two-byte opcodes have 0x0F00 in op, so this matches only opcode 00 with ModRM 00.
        // Further zeros are listed singly up to the end code: 0, 0, end adds two bytes to the pair
        // already written.
        if (op == 0 && modrm == 0) {
            for (uint8_t z = main.next(); z != exeCodeZeroRunEnd; z = main.next()) {
                if (z != 0) raiseDamagedExeStreams();
                out.put(0);
            }
            continue;
        }
        if (flags & exeRawOperand) {
            const int count = (flags & exeHasOffset) ? 6 : 2;
            for (int k = 0; k < count; ++k) out.put(main.next());
        } else if (flags & exeHasOffset) {
            const int32_t q = out.position();
            if (flags & exeOffset8) {
                if (flags & exeRelative) {
                    // The current start is already in unitStarts, so the size is the index of the
                    // unit after this one.
                    result.branchSites.push_back({q, 1, int32_t(result.unitStarts.size())});
                    out.put(0);
                } else if (isIndirectCall(op, modrm)) {
                    // The bias of 64 wraps modulo 256: stream byte 192 becomes displacement 0, and
                    // 200 becomes 8.
                    out.put(main.next() + 64);
                } else {
                    out.put(streams[disp8Stream(op, flags)].next() + 64);
                }
            } else if (addressSize == 4) {
                if (flags & exeRelative) {
                    if (op == exeCall) {
                        // Calls are stored by absolute target, so repeated calls to one target
                        // give the same bytes. The offset counts from the end of the four-byte
                        // field: q = 0x1000 and target 0x1205 give 0x201, and backward calls wrap
                        // modulo 2^32.
                        out.putLe(decodeCallTarget(main) - (uint32_t(q) + 4), 4);
                    } else {
                        result.branchSites.push_back({q, 4, int32_t(result.unitStarts.size())});
                        out.putLe(0, 4);
                    }
                } else if (isIndirectCall(op, modrm)) {
                    out.putLe(decodeCallTarget(main), 4);
                } else {
                    out.putLe(readBigEndian32(streams[disp32Stream(op, flags)]), 4);
                }
            } else {
                ExeStreamCursor& disp16 = streams[exeDisp16];
                // The stream has the high byte first, while the buffer needs it last.
                const uint8_t high = disp16.next();
                out.put(disp16.next());
                out.put(high);
            }
        }
        if (flags & exeHasImmediate) {
            if (flags & exeImmediate8) {
                // Sign reversed and biased by 64: stream byte 64 gives 0, and 65 gives 0xFF.
                out.put(64 - streams[immediate8Stream(flags)].next());
            } else {
                const int k = immediateStream(op, flags, operandSize);
                out.putLe(decodeImmediate(streams[k], lastImmediate[k]), operandSize);
            }
        }
    }
    return result;
}
