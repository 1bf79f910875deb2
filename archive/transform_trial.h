#pragma once
// Transforms that prove they pay: after content detection, every group whose codec is a
// transform (x86 splitter, interleave, text, audio, word delta) is coded on a sample both
// with the transform and with the codec the same data gets without it, by the real engine
// into a counting sink, and the transform stays only when it is smaller by a margin.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/block_layout.h"
#include "base/disk_file.h"
#include "codecs/codec_table.h"

class PagedStore;

// What the trial takes from the switches.
struct TransformTrialSettings {
    bool enabled = true;          // false: detection alone decides (switch td)
    uint16_t forcedEntries = 0;   // bit t: a switch put the codec of content type t there
    BlockEngine engine;           // order and memory of the real coding
};

// A transform is kept when its estimate is at most this many thousandths of the estimate
// without it. On the corpus a sample never showed a transform smaller where the whole
// group came out larger with it; samples understate a transform's effect either way (the
// four source files that the text transform makes 0.5 to 2.2 % smaller show 0.4 to 1.2 %).
// A wider margin would drop those; this one only gives ties to the faster plain coding.
constexpr uint32_t trialKeepPermille = 999;

// Groups shorter than this keep the transform detection gave them untried: a trial codes
// at least trialSampleMinimum bytes both ways, which would cost a smaller group more than
// a quarter of its own coding time for a few hundred bytes at stake.
constexpr uint32_t trialMinimumGroup = 131072;
// A tried group is sampled by one run of its input from its middle, one sixty-fourth of
// it, at least trialSampleMinimum and at most trialSampleLimit bytes. Audio is sampled by
// up to trialAudioPieces whole frames spread over the group, since one run may fall on
// silence.
constexpr uint32_t trialSampleDivisor = 64;
constexpr uint32_t trialSampleMinimum = 16384;
constexpr uint32_t trialSampleLimit = 131072;
constexpr int trialAudioPieces = 4;

// Bytes a modelled stream ends with whatever its length.
constexpr uint64_t coderFinalBytes = 8;

// Input bytes of the sample of a group of this length (0: the group is not tried).
uint32_t trialSampleLength(uint32_t groupLength);

// The sub-group that covers the sample: pieces of the group's input whose starts are
// multiples of alignment from the group's start, with their offsets and addresses.
CodecGroup trialSampleGroup(const CodecGroup& group, uint32_t sampleLength, uint32_t alignment, int pieces);

// The outcome for one tried group.
struct TrialVerdict {
    int group = 0;                   // index in codecGroups
    uint8_t transformId = 0;         // CodecId of the proposed transform
    uint8_t fallbackType = 0;        // ContentType whose codec codes it without the transform
    unsigned interleaveStep = 0;     // for the interleave transform
    uint32_t groupLength = 0;        // input bytes of the group
    uint32_t sampleLength = 0;       // input bytes tried; 0 when the group is too small to try
    uint64_t withTransform = 0;      // coded bytes of the group with the transform, estimated from the sample
    uint64_t withoutTransform = 0;   // and with the fallback codec
    bool whole = false;              // the sample is the whole group: exact sizes
    bool kept = false;
};

// Coded bytes of a group, and the part of them that does not grow with its input.
struct CodedSize {
    uint64_t total = 0;
    uint64_t fixed = 0;
};

// The one line that -v prints for a verdict, newline included; groupCount > 1 names the group.
std::string trialVerdictLine(const TrialVerdict& verdict, int groupCount);

// Holds the counting sink and the verdicts of the last file, so that several trials may
// run at once, each in its own object; it codes with the engine of the calling thread.
class TransformTrial {
public:
    TransformTrial(const TransformTrialSettings& settings, const CodecTable& table)
        : settings(settings), table(table) {}

    // Tries every group of codecGroups that detection gave an unforced transform; a group
    // whose transform does not pay gets the fallback content type (and codecParams loses
    // an interleave step nothing uses). Returns the verbose lines.
    std::string run(PagedStore& source);

    // Bytes that group coded by codec adds to a block: its header and its streams.
    CodedSize codedSize(PagedStore& source, const CodecGroup& group, const Codec& codec);

    const std::vector<TrialVerdict>& verdicts() const { return lastVerdicts; }

private:
    TrialVerdict judge(PagedStore& source, int index, const Codec& transform);

    TransformTrialSettings settings;
    const CodecTable& table;
    DiskFile sink;
    std::vector<TrialVerdict> lastVerdicts;
};

// The content type whose initial codec codes a group in place of this transform, or -1
// when the codec is no transform.
int transformFallbackType(uint8_t codecId);
