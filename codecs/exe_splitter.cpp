/*
 * Walks the buffer once from front to back and splits each unit into streams: opcode, ModRM and
 * SIB bytes go to the main stream, most operands to a stream chosen by their kind. Relative jumps
 * are only noted in branchSites, since their targets are coded after the last parse. codeMap is
 * both input and output: data regions found there become data blocks, and the length of every
 * other unit is written back, negated when the unit looks unlike code. That lets a later parse
 * build on an earlier one.
 */
#include "codecs/exe_splitter.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "codecs/exe_value_coding.h"

ExeSplitter::ExeSplitter(const ExeVariant& variant_, std::span<const uint8_t> bytes_, int32_t n_)
    : variant(variant_), bytes(bytes_), n(n_), codeMap(size_t(n_) + 2 * exeSpareBytes, 0) {
    if (n_ < 0 || bytes_.size() < size_t(n_) + exeSpareBytes) raiseError("executable buffer without its spare bytes");
    // With every entry at 1, no displacement makes a unit suspect through its high byte until
    // entries are cleared.
    for (auto& flags : knownHighBytes) flags.fill(1);
    lastImmediate.fill(0);
    const size_t reserve = std::min<size_t>(size_t(n_) + 64, 128 * 1024);
    for (auto& stream : streams) stream.reserve(reserve);
}

namespace {

void writeBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

void parseUnits(ExeSplitter& sp) {
    // Results of an earlier parse are dropped, but codeMap and knownHighBytes stay, as they steer
    // this one.
    for (auto& stream : sp.streams) stream.clear();
    sp.branchSites.clear();
    sp.unitStarts.clear();
    sp.lastImmediate.fill(0);

    const uint8_t* b = sp.bytes.data();
    int32_t* map = sp.codeMap.data();
    const int32_t n = sp.n;
    const int32_t limit = n + exeSpareBytes;
    const uint8_t marker = sp.variant.marker;
    std::vector<uint8_t>& main = sp.streams[exeMainStream];

    int32_t p = 0;
    while (p < n) {
        const int32_t s = p;
        // Data blocks and fillers are listed too, so counts of units between a branch and its
        // target include them.
        sp.unitStarts.push_back(s);

        if (map[p] < sp.variant.dataThreshold) {
            int32_t length = -map[p];
            // A region of 70000 bytes gives a block of 65279 and leaves -4721 at the position
            // after it, where the next round looks again.
            if (length > exeMaxDataBlock) {
                length = exeMaxDataBlock;
                map[p + exeMaxDataBlock] = map[p] + exeMaxDataBlock;
            }
            // A region may reach into the spare bytes, but the copy must not run past them.
            length = std::min(length, limit - p);
            main.push_back(marker);
            main.push_back(exeCodeData);
            std::vector<uint8_t>& header = sp.streams[exeDataHeaders];
            header.push_back(marker);
            // Stores length - 1, high byte first: 300 becomes 01 2B, and the largest block gives
            // FE FE, which cannot be taken for exeLahfMark.
            header.push_back(uint8_t((length - 1) >> 8));
            header.push_back(uint8_t(length - 1));
            sp.streams[exeDataBytes].insert(sp.streams[exeDataBytes].end(), b + p, b + p + length);
            p += length;
            continue;
        }

        main.push_back(marker);
        int operandSize = 4, addressSize = 4;
        int suspect = 1;

        // Distance to the next multiple of 16: 11 at position 0x1235, 0 when already aligned. Only
        // the fill code is written, because the length follows from the position.
        const int32_t fill = (-p) & 15;
        if (fill >= 2 && (b[p] == 0x8D || b[p] == 0x8B || b[p] == 0x90) &&
            std::memcmp(b + p, paddingPattern(fill).data(), size_t(fill)) == 0) {
            main.push_back(exeCodeRun);
            main.push_back(exeCodeFiller);
            map[s] = fill;
            p += fill;
            continue;
        }

        uint32_t c = b[p++];
        if (rareOpcodes[c]) suspect = -1;
        // A zero flag word marks a prefix. Each prefix is followed by a new marker, so the opcode
        // comes right after a marker with or without prefixes.
        while (opcodeFlags[c] == 0) {
            if (c == 0x66) operandSize ^= 6;  // 4 <-> 2
            if (c == 0x67) addressSize ^= 6;
            main.push_back(uint8_t(c));
            main.push_back(marker);
            c = b[p++];
            if (rareOpcodes[c]) suspect = -1;
        }

        uint32_t op, flags;
        if (c == 0x0F) {
            const uint32_t second = b[p++];
            op = 0x0F00 | second;
            flags = twoByteFlags[second];
        } else {
            op = c;
            flags = opcodeFlags[c];
        }

        if (op == exeLahf) {
            main.push_back(exeCodeData);
            sp.streams[exeDataHeaders].push_back(marker);
            sp.streams[exeDataHeaders].push_back(exeLahfMark);
        } else if (op == exeNop || op == exeInt3) {
            main.push_back(exeCodeRun);
            // Counts repeats after the first byte, which p has already passed. A run is taken
            // whole only if it ends exactly on a boundary, so its length need not be stored: INT3
            // from 3 to 15 has p = 4 and run = 12, reaches 16 and writes 206. With another INT3 at
            // 16 just one byte is coded.
            int32_t run = 0;
            while (run < 15 && b[p + run] == op) ++run;
            const int32_t next8 = (p + 7) & ~7, next16 = (p + 15) & ~15;
            const bool nop = op == exeNop;
            if (run > 0 && p + run == next8) {
                main.push_back(nop ? 145 : 205);
                p += run;
            } else if (run > 0 && p + run == next16) {
                main.push_back(nop ? 146 : 206);
                p += run;
            } else {
                main.push_back(nop ? 144 : 204);
            }
        } else if (flags & exeConditional) {
            // Tested before the two-byte case, so a flagged 0x0F opcode takes the escape as well,
            // with only its low byte written.
            main.push_back(exeCodeEscape);
            main.push_back(uint8_t(op));
        } else if (op > 0xFF) {
            main.push_back(exeCodeTwoByte);
            main.push_back(uint8_t(op));
        } else {
            main.push_back(uint8_t(op));
        }

        uint32_t modrm = 0;
        if (flags & exeHasModRm) {
            modrm = b[p++];
            main.push_back(uint8_t(modrm));
            uint32_t sib = 0;
            if (hasSib(modrm)) {
                sib = b[p++];
                main.push_back(uint8_t(sib));
            }
            // Has to precede the operand code below, since ModRM and SIB decide whether a
            // displacement follows and how wide it is.
            flags = addModRmFlags(op, flags, modrm, sib);
        }

        // Two zero bytes open a zero run: 00 00 00 00 00 90 writes five zeros and then 255, and
        // parsing resumes at 90. The test against n keeps the spare zeros out.
        if (op == 0 && modrm == 0) {
            while (p < n && b[p] == 0) {
                main.push_back(0);
                ++p;
            }
            main.push_back(exeCodeZeroRunEnd);
        } else {
            if (flags & exeRawOperand) {
                const int32_t count = (flags & exeHasOffset) ? 6 : 2;
                main.insert(main.end(), b + p, b + p + count);
                p += count;
            } else if (flags & exeHasOffset) {
                const int32_t q = p;
                if (flags & exeOffset8) {
                    if (flags & exeRelative) sp.branchSites.push_back({q, 1});
                    else if (isIndirectCall(op, modrm)) main.push_back(uint8_t(b[q] - 64));
                    else sp.streams[disp8Stream(op, flags)].push_back(uint8_t(b[q] - 64));
                    p += 1;
                } else if (addressSize == 4) {
                    const uint32_t v = uint32_t(readLe32(b + q));
                    p += 4;
                    if (flags & exeRelative) {
                        // The offset becomes a position in the buffer, modulo 2^32, so calls to
                        // one function from different places share a value. With q = 0x101 and v =
                        // -5 the target is 0x100.
                        if (op == exeCall) encodeCallTarget(uint32_t(q) + 4 + v, main);
                        else sp.branchSites.push_back({q, 4});
                    } else if (isIndirectCall(op, modrm)) {
                        encodeCallTarget(v, main);
                    } else {
                        const int k = disp32Stream(op, flags);
                        writeBigEndian32(sp.streams[k], v);
                        if (!sp.knownHighBytes[k][v >> 24]) suspect = -1;
                    }
                } else {
                    sp.streams[exeDisp16].push_back(b[q + 1]);
                    sp.streams[exeDisp16].push_back(b[q]);
                    p += 2;
                }
            }
            if (flags & exeHasImmediate) {
                if (flags & exeImmediate8) {
                    // Reversible modulo 256: 1 becomes 63 and 0xFF becomes 65.
                    sp.streams[immediate8Stream(flags)].push_back(uint8_t(64 - b[p]));
                    p += 1;
                } else {
                    const int k = immediateStream(op, flags, operandSize);
                    uint32_t v;
                    if (operandSize == 4) {
                        v = uint32_t(readLe32(b + p));
                        p += 4;
                    } else {
                        v = readLe16(b + p);
                        p += 2;
                    }
                    encodeImmediate(v, sp.lastImmediate[k], sp.streams[k]);
                }
            }
        }
        // A suspect unit of 6 bytes leaves -6, which mergeDataRegions reads as a data mark.
        // Positions inside the unit keep their old entries.
        map[s] = (p - s) * suspect;
    }
}
