/*
 * Maps ids and detected content types to shared codec instances, and checks group headers read
 * from an archive. Encoding looks its codec up in a CodecTable that switches may have edited;
 * decoding goes from the stored id straight to codecById, so table edits do not change which codec
 * reads a group. Edits overwrite entries in call order, so a later one wins. isOrvikExp() decides
 * how many ids and table entries are in use.
 */
#include "codecs/codec_table.h"

#include <algorithm>
#include <memory>
#include <string>

#include "codecs/codec_switches.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/interleave_codec.h"
#include "codecs/plain_codecs.h"
#include "codecs/word_delta_codec.h"
// Codec headers of the other transforms, one line each:
// (exe)
#include "codecs/exe_codec.h"
// (text)
#include "codecs/text_codec.h"
// (audio)
#include "codecs/audio_codec.h"

ThreadCodecGroups codecGroups;

// The first use in a thread allocates its zeroed groups; references stay valid until that thread
// ends. index must be below maxCodecGroups.
CodecGroup& ThreadCodecGroups::operator[](size_t index) {
    thread_local std::unique_ptr<std::array<CodecGroup, maxCodecGroups>> groups;
    if (!groups) groups = std::make_unique<std::array<CodecGroup, maxCodecGroups>>();
    return (*groups)[index];
}

namespace {

// constinit makes these ready before any dynamic initialisation, so a static initialiser elsewhere
// can already take their addresses.
constinit PlainCodec plainCodec;
constinit DnaCodec dnaCodec;
constinit Exe16Codec exe16Codec;
constinit PlainTextCodec plainTextCodec;
constinit InterleaveCodec interleaveCodec;
constinit WordDeltaCodec wordDeltaCodec;
constinit NullCodec nullCodec;

}  // namespace

unsigned codecSetSize() { return isOrvikExp() ? 8 : 10; }

// The size test comes first, so in orvik-exp ids 8 and 9 give nullptr although they have cases
// below.
Codec* codecById(unsigned id) {
    if (id >= codecSetSize()) return nullptr;
    switch (id) {
    case 0: return &plainCodec;
    case 1: return &dnaCodec;
    case 3: return &exe16Codec;
    case 4: return &interleaveCodec;
    case 6: return &plainTextCodec;
    case 8: return &wordDeltaCodec;
    case 9: return &nullCodec;
    // Codecs of the other transforms, one case line each:
    // (exe, id 2)
    case 2: { static constinit ExeCodec exeCodec; return &exeCodec; }
    // (text, id 5)
    case 5: return &textCodec;
    // (audio, id 7)
    case 7: return &audioCodec;
    default: return nullptr;
    }
}

Codec& codecForStoredId(unsigned id) {
    if (id >= codecSetSize()) raiseError("unknown codec id " + std::to_string(id));
    Codec* codec = codecById(id);
    if (codec == nullptr) raiseError("codec id " + std::to_string(id) + " is not supported");
    return *codec;
}

void checkStoredGroup(const CodecGroup& group, const Codec& codec, uint32_t fileLength) {
    int64_t segmentTotal = 0;
    // The sums are 64-bit because an offset and a length near 2^31 would overflow int32_t when
    // added.
    for (int i = 0; i < group.segmentCount; ++i) {
        int64_t offset = group.segmentOffset[i];
        int64_t length = group.segmentLength[i];
        if (offset < 0 || length < 0 || offset + length > int64_t(fileLength))
            raiseError("damaged archive: group segment outside the file");
        segmentTotal += length;
    }
    int streams = codec.streamCount();
    // Must come before the loop, which reads up to streamEnd[streams].
    if (streams < 0 || streams > maxCodecStreams) raiseError("damaged archive: bad stream count");
    // With the first end not negative and none smaller than its predecessor, no end is negative.
    // For a single-stream codec the loop does not run and this is the test of its length.
    if (group.streamEnd[0] < 0) raiseError("damaged archive: bad stream ends");
    for (int i = 0; i < streams; ++i)
        if (group.streamEnd[i + 1] < group.streamEnd[i])
            raiseError("damaged archive: bad stream ends");
    // No codec writes streams much longer than its segments (the corpus's worst is 1.4
    // times, x86 code); a damaged stream end must not make the decoder produce gigabytes.
    if (int64_t(group.streamEnd[std::max(streams, 0)]) > 4 * segmentTotal + (int64_t(1) << 20))
        raiseError("damaged archive: stream ends past what the group's segments can need");
}

unsigned codecTableSize() { return isOrvikExp() ? 8 : 10; }

// In orvik-exp entries 8 and 9 stay nullptr.
CodecTable initialCodecTable() {
    CodecTable table = {};
    for (unsigned i = 0; i < codecTableSize(); ++i) table[i] = codecById(i);
    return table;
}

Codec& codecForContent(const CodecTable& table, unsigned contentType) {
    if (contentType >= codecTableSize())
        raiseError("unknown content type " + std::to_string(contentType));
    Codec* codec = table[contentType];
    if (codec == nullptr)
        raiseError("no codec for content type " + std::to_string(contentType));
    return *codec;
}

namespace {

void setAllEntries(CodecTable& table, CodecId id) {
    for (unsigned i = 0; i < codecTableSize(); ++i) table[i] = codecById(unsigned(id));
}

void setEntry(CodecTable& table, ContentType type, CodecId id) {
    table[unsigned(type)] = codecById(unsigned(id));
}

}  // namespace

// On and off are not opposites: on sends every content type to Exe, off changes only the
// Executable32 entry. After on and then off, Executable32 has Exe16 and all other entries still
// have Exe.
void applyExeTricksSwitch(CodecTable& table, bool on) {
    if (on) setAllEntries(table, CodecId::Exe);
    else setEntry(table, ContentType::Executable32, CodecId::Exe16);
}

void applyTextTricksSwitch(CodecTable& table, bool on) {
    if (on) setAllEntries(table, CodecId::Text);
    else setEntry(table, ContentType::Text, CodecId::PlainText);
}

// A step of 0 or 1 turns the transform off for detected interleaved data, which is then coded
// plainly.
void applyInterleaveSwitch(CodecTable& table, unsigned step) {
    if (step > 1) setAllEntries(table, CodecId::Interleave);
    else setEntry(table, ContentType::Interleaved, CodecId::Plain);
}

void disableAudioCodec(CodecTable& table) { setEntry(table, ContentType::Audio, CodecId::Plain); }

void markPackedExecutables(CodecTable& table) {
    setEntry(table, ContentType::Executable32, CodecId::Exe16);
}

// Changes the calling thread's flags only, since separatorFlags is thread_local.
void setSeparatorFlags(uint8_t value) {
    separatorFlags.fill(0);
    for (int c : {9, 10, 13, int('('), int('>'), int('A')}) separatorFlags[c] = value;
}

uint8_t defaultStreamMode() { return codecSwitches.defaultStreamMode; }

// Types above 4 take the preset of type 0, which keeps the index inside the five entries.
uint8_t presetTagForType(unsigned dataType) { return codecSwitches.presetForType[dataType <= 4 ? dataType : 0]; }
