#pragma once
// Decoding rules shared by the splitter and the unit decoder, so that both derive the same
// operand layout and the same streams from the same opcode and ModRM bytes.
#include <cstdint>

#include "codecs/exe_tables.h"

constexpr uint32_t exeLahf = 0x9F;
constexpr uint32_t exeNop = 0x90;
constexpr uint32_t exeInt3 = 0xCC;
constexpr uint32_t exeCall = 0xE8;
constexpr uint32_t exePushImm32 = 0x68;
constexpr uint32_t exeLea = 0x8D;

// Main-stream codes for the special units.
constexpr uint8_t exeCodeEscape = 55;    // conditional family: escape plus opcode byte
constexpr uint8_t exeCodeTwoByte = 15;   // other 0x0F opcodes
constexpr uint8_t exeCodeRun = 144;      // filler, NOP and INT3 forms follow
constexpr uint8_t exeCodeData = 159;     // LAHF or data block, told apart in stream 6
constexpr uint8_t exeCodeFiller = 0;     // after exeCodeRun
constexpr uint8_t exeCodeZeroRunEnd = 255;
constexpr uint8_t exeLahfMark = 255;     // in stream 6 where a data block has its length
constexpr int32_t exeMaxDataBlock = 65279;  // keeps the length's high byte below 255

// Bytes after the input that an instruction running over its end may read.
constexpr int32_t exeSpareBytes = 16;

inline bool hasSib(uint32_t modrm) { return (modrm >> 6) < 3 && (modrm & 7) == 4; }
inline uint32_t modRmReg(uint32_t modrm) { return (modrm >> 3) & 7; }

// Flags the ModRM byte (and the SIB byte when hasSib) add to the opcode's flag word.
inline uint32_t addModRmFlags(uint32_t op, uint32_t flags, uint32_t modrm, uint32_t sib) {
    const uint32_t mod = modrm >> 6, rm = modrm & 7;
    if (mod == 0 && rm == 5) flags |= exeAbsolute | exeHasOffset;
    if (mod == 1) flags |= exeHasOffset | exeOffset8 | (rm == 5 ? exeFrameBased : 0);
    if (mod == 2) flags |= exeHasOffset | (rm == 5 ? exeFrameBased : 0);
    if (hasSib(modrm)) {
        const uint32_t base = sib & 7;
        flags |= exeHasSib;
        if (mod >= 1 && (base == 4 || base == 5)) flags |= exeFrameBased;
        if (mod == 0 && base == 5) flags |= exeAbsolute | exeHasOffset;
    }
    if ((op == 0xF6 || op == 0xF7) && modRmReg(modrm) == 0)
        flags |= op == 0xF6 ? (exeHasImmediate | exeImmediate8) : exeHasImmediate;
    return flags;
}

// Indirect call through memory (FF /2): its operand goes to the main stream.
inline bool isIndirectCall(uint32_t op, uint32_t modrm) { return op == 0xFF && modRmReg(modrm) == 2; }

inline int disp8Stream(uint32_t op, uint32_t flags) {
    int k = (flags & exeHasSib) ? exeSibDisp8 : op == exeLea ? exeLeaDisp8 : exeDisp8 + int(op & 1);
    if (flags & exeFrameBased) k += exeFrameDisp8Offset;
    return k;
}

inline int disp32Stream(uint32_t op, uint32_t flags) {
    if (flags & exeFrameBased) return exeFrameDisp32;
    if ((flags & exeHasSib) && (flags & exeAbsolute)) return exeSibAddress32;
    if (flags & exeAbsolute) return exeAddress32 + int(op & 1);
    return exeDisp32 + int(op & 1);
}

inline int immediate8Stream(uint32_t flags) {
    return (flags & (exeMoveClass | exeNotMove8)) == exeMoveClass ? exeMoveImmediate8 : exeMainStream;
}

inline int immediateStream(uint32_t op, uint32_t flags, int operandSize) {
    if (operandSize == 4 && op == exePushImm32) return exePushImmediate;
    return (flags & exeMoveClass) ? exeMoveImmediate : exeOtherImmediate;
}
