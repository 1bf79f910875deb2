#pragma once
// Fixed tables of the x86 splitter: opcode flag words, rare opcodes, alignment fillers,
// and the numbers of the 26 streams.
#include <array>
#include <cstdint>
#include <span>

// Bits of an opcode flag word. A word of 0 marks a prefix byte.
enum ExeOpcodeFlag : uint16_t {
    exeNoOperands = 0x0001,
    exeHasModRm = 0x0002,
    exeHasOffset = 0x0004,     // offset of address size (displacement, address or branch)
    exeOffset8 = 0x0008,       // with exeHasOffset: the offset is one byte
    exeRawOperand = 0x0010,    // 6 raw bytes with exeHasOffset (far pointer), else 2
    exeHasImmediate = 0x0020,
    exeImmediate8 = 0x0040,
    exeMoveClass = 0x0080,
    exeNotMove8 = 0x0100,      // keeps an 8-bit immediate out of the move class
    exeRelative = 0x0200,
    exeRare = 0x0400,
    exeConditional = 0x0800,   // written as escape 55 plus the opcode byte
    exeHasSib = 0x1000,
    exeFrameBased = 0x2000,    // ESP or EBP base
    exeAbsolute = 0x4000,      // absolute address, no base register
};

// Flag words of one-byte opcodes and of the byte after 0x0F.
extern const std::array<uint16_t, 256> opcodeFlags;
extern const std::array<uint16_t, 256> twoByteFlags;

// Nonzero for the opcodes that make an instruction suspect as opcode or prefix.
extern const std::array<uint8_t, 256> rareOpcodes;

// The filler of length d (2..15) that pads code to a 16-byte boundary; d = 1 is a NOP.
std::span<const uint8_t> paddingPattern(int length);

// The streams of the split, by content.
enum ExeStream : int {
    exeMainStream = 0,          // markers, opcodes, ModRM/SIB, call targets, small values
    exeShortBranchCodes = 1,
    exeShortBranchOffsets = 2,
    exeNearTargets = 3,
    exeNearBranchCodes = 4,
    exeDataBytes = 5,
    exeDataHeaders = 6,
    exeDisp32 = 7,              // 7, 8 by opcode bit 0
    exeAddress32 = 9,           // 9, 10 by opcode bit 0
    exeFrameDisp32 = 11,
    exeDisp8 = 12,              // 12, 13 by opcode bit 0
    exeLeaDisp8 = 14,
    exeSibDisp8 = 15,           // 16..19: 12..15 for frame-based operands
    exeDisp16 = 20,
    exeMoveImmediate = 21,
    exeMoveImmediate8 = 22,
    exeSibAddress32 = 23,
    exePushImmediate = 24,
    exeOtherImmediate = 25,
};

constexpr int exeStreamCount = 26;
constexpr int exeFrameDisp8Offset = 4;  // from the 8-bit displacement streams to their frame-based twins

// The two programs differ in three constants of the split.
struct ExeVariant {
    uint8_t marker;         // starts every unit and follows every prefix
    int32_t dataThreshold;  // a unit is a data block where codeMap is below this
    int32_t mergeGap;       // regions closer than this (end to next mark) are joined
};

constexpr ExeVariant orvikExeVariant{63, -32, 97};
constexpr ExeVariant orvikExpExeVariant{143, -64, 65};
