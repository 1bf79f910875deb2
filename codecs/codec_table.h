#pragma once
// The fixed set of codec instances, the table from detected content type to codec, and
// the process-wide records that detection and the block layout share with the codecs.
#include <array>
#include <cstdint>

#include "codecs/codec.h"

// Codec ids 0..9 in orvik, 0..7 in orvik-exp.
unsigned codecSetSize();

// The process-wide instance for an id; nullptr for an id past the codec set or a codec
// this build does not have.
Codec* codecById(unsigned id);

// The codec that decodes a group whose header stores this id; raises an error naming the
// id when there is no such codec (damaged archive or a codec this build lacks).
Codec& codecForStoredId(unsigned id);

// Checks a group read from an archive before its streams are decoded: segment count,
// segments inside the file, stream ends ascending from 0 and below 2^31, and no more stream
// bytes than four times the segments plus 1 MiB. Raises an error
// otherwise, so that no codec reads or writes outside its group.
void checkStoredGroup(const CodecGroup& group, const Codec& codec, uint32_t fileLength);

// Content type -> codec. 10 entries in orvik, the first 8 used in orvik-exp; at program
// start entry n holds the codec with id n.
using CodecTable = std::array<Codec*, 10>;

CodecTable initialCodecTable();
unsigned codecTableSize();  // 10 in orvik, 8 in orvik-exp

// The codec that encodes a group of this content type; raises an error when the table
// entry is empty or the type is past the table.
Codec& codecForContent(const CodecTable& table, unsigned contentType);

// Switch edits of the table, applied in command-line order.
void applyExeTricksSwitch(CodecTable& table, bool on);   // te+ / te-
void applyTextTricksSwitch(CodecTable& table, bool on);  // tt+ / tt-
void applyInterleaveSwitch(CodecTable& table, unsigned step);  // i<N>, step already clipped
void disableAudioCodec(CodecTable& table);               // ta-
// A packer mark was found: executables of the rest of the run are copied plainly.
void markPackedExecutables(CodecTable& table);

// The 32-bit parameter word stored with every block: bits 14..15 the text code page
// (0 CP1251/ASCII, 1 CP866, 2 KOI8-R), bits 16..31 the interleave step.
inline thread_local uint32_t codecParams = 0;

inline unsigned codePageOf(uint32_t params) { return (params >> 14) & 3; }
inline unsigned interleaveStepOf(uint32_t params) { return params >> 16; }

// Bytes after which the mode-1 stream coder feeds its model a virtual space.
inline thread_local std::array<uint8_t, 256> separatorFlags = {};

// Clears separatorFlags and sets 9, 10, 13, '(', '>' and 'A' to value (1 for text).
void setSeparatorFlags(uint8_t value);

// The stream coding mode that codec resets give their modelled streams.
uint8_t defaultStreamMode();

// Tag of a stream of data type 0..4 (0 plain, 1 nucleotides, 2 code, 3 records, 4 text)
// in orvik-exp: the preset number chosen for that type.
uint8_t presetTagForType(unsigned dataType);

// The groups of the file being compressed or extracted; these per-file values are the
// calling thread's own, so that several files may be coded at once. The 256 groups take
// about 800 KB, too much for a thread's static TLS block (sanitizer runtimes refuse it), so
// each thread's groups live on the heap, made at the thread's first use.
class ThreadCodecGroups {
public:
    CodecGroup& operator[](size_t index);
};
extern ThreadCodecGroups codecGroups;
inline thread_local int codecGroupCount = 0;
