/*
 * Decides by measurement which of the transforms proposed for a block's groups stay.
 * TransformTrial::run walks the global codecGroups; judge cuts a sample from a group, has
 * codedSize code it both ways and scales the two byte counts up to the group's length. The coded
 * bytes are only counted, so what remains is the verdicts, the verbose lines and the edits run
 * makes to codecGroups and codecParams. Those globals and the audio format must be set before run,
 * because sample alignment and piece count are read from them.
 */
#include "archive/transform_trial.h"

#include <algorithm>

#include "archive/block_layout.h"
#include "base/paged_store.h"
#include "codecs/audio_codec.h"
#include "codecs/detect_content.h"
#include "codecs/interleave_codec.h"
#include "codecs/text_codec.h"

namespace {

// Negative segment lengths count as empty, and the sum is capped so that it still fits a signed
// 32-bit length.
uint32_t groupInput(const CodecGroup& group) {
    uint64_t total = 0;
    for (int i = 0; i < group.segmentCount; ++i) total += uint64_t(std::max(group.segmentLength[i], 0));
    return uint32_t(std::min<uint64_t>(total, 0x7FFFFFFF));
}

// Audio is coded in frames of frameSize samples of every channel; a piece shorter than a
// frame would be padded with silence.
uint32_t audioFrameBytes() {
    AudioStreamHeader header = currentAudioHeader();
    // The lower bound of 1 keeps the division in samplePieces from dividing by zero.
    return uint32_t(std::max(header.frameSize * header.channels * (header.bitsPerSample == 8 ? 1 : 2), 1));
}

// One run of the group's middle, or for audio whole frames spread over it.
int samplePieces(uint8_t transformId, uint32_t sampleLength) {
    if (CodecId(transformId) != CodecId::Audio) return 1;
    // A sample shorter than one frame still gives one piece. With frames of 16,384 bytes, a sample
    // of 131,072 bytes holds 8 frames and is cut into 4 pieces.
    return std::clamp(int(sampleLength / audioFrameBytes()), 1, trialAudioPieces);
}

// Sample pieces start on whole records: the interleave step, a sample frame of every
// channel, a 16-bit word.
uint32_t sampleAlignment(uint8_t transformId) {
    switch (CodecId(transformId)) {
    case CodecId::Interleave: return std::max(interleaveStepOf(codecParams), 1u);
    case CodecId::Audio: return uint32_t(std::max(audioFormat.channels * audioFormat.bytesPerSample, 1));
    case CodecId::WordDelta: return 2;
    default: return 1;
    }
}

// "1,234,567".
std::string withThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 1234567 before the 2 (six
        // left) and the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string transformName(const TrialVerdict& verdict) {
    switch (CodecId(verdict.transformId)) {
    case CodecId::Exe: return "x86 transform";
    case CodecId::Interleave: return "interleave step " + std::to_string(verdict.interleaveStep);
    case CodecId::Text: return "text transform";
    case CodecId::Audio: return "audio codec";
    case CodecId::WordDelta: return "word delta";
    default: return "transform";
    }
}

std::string fallbackName(uint8_t fallbackType) {
    return ContentType(fallbackType) == ContentType::TextNoTricks ? "plain text coding" : "plain coding";
}

}  // namespace

// run takes -1 to mean that there is nothing to try, so a new transform needs a case here to be
// tried at all.
int transformFallbackType(uint8_t codecId) {
    switch (CodecId(codecId)) {
    case CodecId::Exe: return int(ContentType::Executable16);
    case CodecId::Interleave: return int(ContentType::Generic);
    case CodecId::Text: return int(ContentType::TextNoTricks);
    case CodecId::Audio: return int(ContentType::Generic);
    case CodecId::WordDelta: return int(ContentType::Generic);
    default: return -1;
    }
}

uint32_t trialSampleLength(uint32_t groupLength) {
    if (groupLength < trialMinimumGroup) return 0;
    // A group of 1,048,576 bytes gives 16,384; one of 4,194,304 gives 65,536; from 8,388,608 bytes
    // on the sample stays at 131,072.
    return std::min(groupLength,
                    std::clamp(groupLength / trialSampleDivisor, trialSampleMinimum, trialSampleLimit));
}

CodecGroup trialSampleGroup(const CodecGroup& group, uint32_t sampleLength, uint32_t alignment, int pieces) {
    const uint32_t total = groupInput(group);
    if (sampleLength >= total) return group;
    alignment = std::max(alignment, 1u);
    pieces = std::max(pieces, 1);
    uint32_t pieceLength = sampleLength / uint32_t(pieces) / alignment * alignment;
    // A record longer than one piece's share rounds the piece down to nothing; a single piece of
    // at least one record is used instead.
    if (pieceLength == 0) {
        pieces = 1;
        pieceLength = std::max(sampleLength / alignment * alignment, alignment);
    }
    CodecGroup sample = group;
    sample.segmentCount = 0;
    int segment = 0;
    uint64_t segmentStart = 0;  // input position of segment's first byte
    for (int k = 0; k < pieces; ++k) {
        // Piece k is centred on the middle of the k-th of pieces equal parts, on whole records.
        uint64_t centre = (uint64_t(2 * k + 1) * total) / uint64_t(2 * pieces);
        // For 8,000,000 bytes, a sample of 125,000, 4 pieces and alignment 4, pieces are 31,248
        // bytes long and centred on 1,000,000, 3,000,000, 5,000,000 and 7,000,000; the first
        // starts at 984,376.
        uint64_t start = centre > pieceLength / 2 ? centre - pieceLength / 2 : 0;
        start = std::min<uint64_t>(start, total - pieceLength) / alignment * alignment;
        uint64_t end = std::min<uint64_t>(start + pieceLength, total);
        while (start < end) {
            // Piece starts only ascend, so segment and segmentStart carry over from piece to piece
            // and never step back. Empty segments are passed over here too.
            while (segment < group.segmentCount &&
                   segmentStart + uint64_t(std::max(group.segmentLength[segment], 0)) <= start) {
                segmentStart += uint64_t(std::max(group.segmentLength[segment], 0));
                ++segment;
            }
            // Running out of segment slots cuts the sample short, which is why judge measures the
            // sample again.
            if (segment >= group.segmentCount || sample.segmentCount == maxGroupSegments) return sample;
            uint64_t inSegment = start - segmentStart;
            // A piece may cross segments: with lengths 100 and 200, the range 90 to 120 becomes a
            // run of 10 bytes and one of 20.
            uint64_t run = std::min<uint64_t>(end - start, uint64_t(group.segmentLength[segment]) - inSegment);
            int n = sample.segmentCount++;
            sample.segmentOffset[n] = int32_t(int64_t(group.segmentOffset[segment]) + int64_t(inSegment));
            // The address advances with the offset, so sampled bytes keep the addresses they have
            // in the full group.
            sample.segmentAddress[n] = int32_t(uint32_t(group.segmentAddress[segment]) + uint32_t(inSegment));
            sample.segmentLength[n] = int32_t(run);
            start += run;
        }
    }
    return sample;
}

std::string trialVerdictLine(const TrialVerdict& verdict, int groupCount) {
    std::string line;
    if (groupCount > 1) line = "group " + std::to_string(verdict.group + 1) + ": ";
    line += transformName(verdict);
    // A zero sample length marks a group that was never coded, so there are no sizes to print.
    if (verdict.sampleLength == 0)
        return line + " kept untried (group of " + withThousands(verdict.groupLength) + " bytes)\n";
    line += verdict.kept ? " pays: kept" : " does not pay here: " + fallbackName(verdict.fallbackType);
    line += verdict.whole ? " (whole group " : " (estimate ";
    line += withThousands(verdict.withTransform) + " against " + withThousands(verdict.withoutTransform) + " bytes";
    if (!verdict.whole) line += " from a sample of " + withThousands(verdict.sampleLength);
    line += ")\n";
    return line;
}

CodedSize TransformTrial::codedSize(PagedStore& source, const CodecGroup& group, const Codec& codec) {
    CodecGroup trial = group;
    sink.openCountingSink();
    // Works on a copy, so the caller's group stays as it was; the copy's stream ends and modes are
    // read below. Group number 0 marks a trial, which codes its streams in turn.
    encodeGroupWith(source, trial, codec, sink, 0, 0, settings.engine, threadModel());
    CodedSize size;
    size.total = uint64_t(sink.tell());
    // The part that does not grow with the input: the group header and the final bytes
    // of every modelled stream.
    sink.openCountingSink();
    writeGroupHeader(sink, trial, codec);
    size.fixed = uint64_t(sink.tell());
    const int streams = std::max(codec.streamCount(), 1);
    for (int j = 0; j < streams; ++j) {
        // A codec that reports no streams has one, ending at streamEnd[0]; otherwise stream j lies
        // between entries j and j + 1.
        int32_t length = codec.streamCount() == 0 ? trial.streamEnd[0] : trial.streamEnd[j + 1] - trial.streamEnd[j];
        if (length > 0 && trial.streamMode[j] != 0) size.fixed += coderFinalBytes;
    }
    // Keeps the subtraction in judge's estimate from wrapping below zero.
    size.fixed = std::min(size.fixed, size.total);
    sink.close();
    return size;
}

TrialVerdict TransformTrial::judge(PagedStore& source, int index, const Codec& transform) {
    const CodecGroup& group = codecGroups[size_t(index)];
    TrialVerdict verdict;
    verdict.group = index;
    verdict.transformId = transform.id();
    verdict.fallbackType = uint8_t(transformFallbackType(verdict.transformId));
    verdict.interleaveStep = interleaveStepOf(codecParams);
    verdict.groupLength = groupInput(group);
    verdict.sampleLength = trialSampleLength(groupInput(group));
    if (verdict.sampleLength == 0) {
        verdict.kept = true;
        return verdict;
    }
    CodecGroup sample = trialSampleGroup(group, verdict.sampleLength, sampleAlignment(verdict.transformId),
                                         samplePieces(verdict.transformId, verdict.sampleLength));
    // What the sample holds: whole records, and never more segments than a group takes.
    verdict.sampleLength = groupInput(sample);
    const Codec& fallback = codecForContent(table, verdict.fallbackType);
    const uint64_t whole = groupInput(group);
    verdict.whole = verdict.sampleLength >= whole;
    // The input-dependent part of each way grows with the group; the fixed part does not.
    auto estimate = [&](const CodedSize& size) {
        if (verdict.whole || verdict.sampleLength == 0) return size.total;
        // With 9,000 bytes in total, 100 of them fixed, and a sample of 16,384 from 1,048,576, the
        // estimate is 100 + 8,900 * 64 = 569,700; scaling the fixed bytes as well would give
        // 576,000.
        return size.fixed + (size.total - size.fixed) * whole / verdict.sampleLength;
    };
    verdict.withTransform = estimate(codedSize(source, sample, transform));
    verdict.withoutTransform = estimate(codedSize(source, sample, fallback));
    // Against 100,000 bytes without it, a transform stays at 99,900 or fewer; an equal nonzero
    // size drops it.
    verdict.kept = verdict.withTransform * 1000 <= verdict.withoutTransform * trialKeepPermille;
    return verdict;
}

std::string TransformTrial::run(PagedStore& source) {
    // Cleared before the switch is checked, so a disabled run does not leave the previous file's
    // verdicts behind.
    lastVerdicts.clear();
    if (!settings.enabled) return "";
    // Trials leave nothing behind: the text notice belongs to the real coding that follows
    // (which also clears the model's memory-full mark before it starts).
    std::string lines;
    bool interleaveKept = false, interleaveDropped = false;
    for (int i = 0; i < codecGroupCount; ++i) {
        // At this stage codecId holds a content type, which codecForContent turns into a codec;
        // the fallback written below is a content type as well.
        const uint8_t type = codecGroups[size_t(i)].codecId;
        if (type < 16 && (settings.forcedEntries >> type & 1) != 0) continue;
        const Codec& codec = codecForContent(table, type);
        if (transformFallbackType(codec.id()) < 0) continue;
        TrialVerdict verdict = judge(source, i, codec);
        if (!verdict.kept) codecGroups[size_t(i)].codecId = verdict.fallbackType;
        if (CodecId(verdict.transformId) == CodecId::Interleave) (verdict.kept ? interleaveKept : interleaveDropped) = true;
        lines += trialVerdictLine(verdict, codecGroupCount);
        lastVerdicts.push_back(verdict);
    }
    // The step is shared by the block's groups, so one tried group that keeps interleave preserves
    // it. Clearing waits until the loop is done because judge still reads the step from
    // codecParams.
    if (interleaveDropped && !interleaveKept) codecParams &= 0xFFFF;
    takeTextCodecNotice();
    return lines;
}
