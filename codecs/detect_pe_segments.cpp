/*
 * Cuts a PE file at the raw start of its sections and sorts the pieces into codec groups, so that
 * like data is compressed together. One pass over the section table closes a segment when the next
 * section begins and gives it a class number; a second pass gathers the segments of a class into
 * one entry of codecGroups. Headers that cannot be used end the work before the globals are
 * touched.
 */
#include "codecs/detect_pe_segments.h"

#include <vector>

#include "base/program_kind.h"
#include "codecs/codec_table.h"

namespace {

struct PeSegment {
    int64_t offset;
    int32_t address;
    int64_t length;
    unsigned classNumber;
};

// Classes: 0 code, 1 slowly changing 16-bit words (orvik) or the headers (orvik-exp),
// every other number one group of its own.
constexpr unsigned codeClass = 0;
constexpr unsigned smoothClass = 1;
constexpr int maxPeRecords = 254;
constexpr uint32_t peHeaderSize = 248;  // signature, file header and the PE32 optional header
constexpr uint32_t sectionEntrySize = 40;

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Counts the odd positions whose 16-bit big-endian-paired step from two bytes back is
// small; bothWays also accepts small downward steps.
bool hasSmoothWords(std::span<const uint8_t> b, int64_t start, int64_t end, bool bothWays) {
    uint32_t count = 0;
    for (int64_t x = start + 3; x < end; x += 2) {
        unsigned now = b[x] * 256u + b[x - 1];
        unsigned before = b[x - 2] * 256u + b[x - 3];
        unsigned step = (now - before) & 0xFFFF;
        if (step < 256 || (bothWays && step >= 65280)) ++count;
    }
    // About half the positions are tested, so 3/7 of the length means roughly six in seven tested
    // words: for 70,000 bytes, more than 30,000 of 34,999.
    return count > 3 * uint32_t(end - start) / 7;
}

bool smoothCandidate(int64_t length) { return length > 32768 && length < 524288; }

}  // namespace

void segmentPeImage(std::span<const uint8_t> loaded, uint32_t fileLength) {
    const bool exp = isOrvikExp();
    const int64_t size = int64_t(loaded.size());
    const int64_t length = fileLength;
    if (size < 64) return;
    const int64_t peOffset = int32_t(le32(loaded, 60));
    if (peOffset < 0) return;
    const int64_t tableStart = peOffset + peHeaderSize;
    // Also keeps the section count at peOffset + 6 within the loaded bytes.
    if (tableStart >= size) return;
    const unsigned sectionCount = loaded[peOffset + 6] | unsigned(loaded[peOffset + 7]) << 8;

    std::vector<PeSegment> records;
    int64_t start = 0;
    int32_t address = 0;
    unsigned currentClass = exp ? 1 : 2;
    unsigned nextClass = currentClass + 1;
    for (unsigned s = 0; s < sectionCount; ++s) {
        const int64_t entry = tableStart + int64_t(s) * sectionEntrySize;
        // A table that runs off the loaded bytes is used as far as it goes; the last segment then
        // reaches to the end of the file.
        if (entry + sectionEntrySize > size) break;
        const int64_t rawPointer = le32(loaded, entry + 20);
        const int32_t virtualAddress = int32_t(le32(loaded, entry + 12));
        const uint32_t characteristics = le32(loaded, entry + 36);
        // Sections closer than 1,024 bytes join the current segment.
        if (!(rawPointer > 0 && rawPointer < length && rawPointer - start >= 1024)) continue;
        // The segment closed here began at an earlier section and carries that one's address and
        // class; the values of the current section are kept below for the next round.
        PeSegment segment{start, address, rawPointer - start, currentClass};
        // The size check keeps the word test inside the loaded bytes; a segment reaching past them
        // stays in its own class.
        if (!exp && currentClass != codeClass && smoothCandidate(segment.length) &&
            rawPointer <= size && hasSmoothWords(loaded, start, rawPointer, false))
            segment.classNumber = smoothClass;
        records.push_back(segment);
        start = rawPointer;
        address = virtualAddress;
        currentClass = (characteristics & 0x20) ? codeClass : nextClass++;
        // The tail below adds one more, so at most 255 segments result.
        if (int(records.size()) >= maxPeRecords) break;
    }
    if (start < length) {
        PeSegment segment{start, address, length - start, currentClass};
        if (!exp && currentClass != codeClass && smoothCandidate(segment.length) &&
            length <= size && hasSmoothWords(loaded, start, length, true))
            segment.classNumber = smoothClass;
        records.push_back(segment);
    }

    int groups = 0;
    // In orvik, code at 1,024 followed by data at 41,984 gives the headers class 2, the code 0 and
    // the data 3, and the groups come out in the order code, headers, data. Data that passes the
    // word test takes class 1 and moves ahead of the headers.
    for (unsigned classNumber = 0; classNumber < nextClass; ++classNumber) {
        CodecGroup& group = codecGroups[groups];
        group = CodecGroup{};
        for (const PeSegment& segment : records) {
            if (segment.classNumber != classNumber) continue;
            const int i = group.segmentCount++;
            group.segmentOffset[i] = int32_t(segment.offset);
            group.segmentAddress[i] = segment.address;
            group.segmentLength[i] = int32_t(segment.length);
        }
        // An empty class leaves the count alone, so the next class reuses this entry.
        if (group.segmentCount == 0) continue;
        ContentType type = ContentType::Generic;
        if (classNumber == codeClass) type = ContentType::Executable32;
        else if (classNumber == smoothClass && !exp) type = ContentType::SmoothWords;
        group.codecId = uint8_t(type);
        ++groups;
    }
    codecGroupCount = groups;
}
