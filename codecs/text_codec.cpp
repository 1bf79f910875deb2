/*
 * Codes a text into three streams and back by chaining the line-end, capitals and n-gram stages.
 * Encoding runs them in that order, then appends the coded flags and the header; decoding checks
 * the header first, since its lengths steer the later steps, and undoes the stages in reverse. The
 * pipelines are templates over a buffer type, so one body serves both memory and scratch files.
 * TextCodec's store methods pick between the two by size, while the span-based functions work in
 * memory only. Each encode leaves its notice in a per-thread string for takeTextCodecNotice.
 */
#include "codecs/text_codec.h"

#include <memory>
#include <optional>

#include "base/disk_file.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "codecs/code_pages.h"
#include "codecs/codec_switches.h"
#include "codecs/codec_table.h"
#include "codecs/eoln_model.h"
#include "codecs/plain_codecs.h"
#include "codecs/text_byte_access.h"
#include "codecs/text_caps.h"
#include "codecs/text_eolns.h"
#include "codecs/text_header.h"
#include "codecs/text_ngrams.h"
#include "codecs/text_segments.h"
#include "ppmii/range_coder.h"

constinit TextCodec textCodec;
// 8,388,608 bytes. The comparisons are inclusive, so a text of exactly this size is still handled
// in memory.
int64_t textMemoryLimit = int64_t(8) << 20;

namespace {

// Kept per thread, so the notice has to be taken on the thread that ran the encode.
thread_local std::string pendingNotice;

EolnVariant variantOf(const TextCodingOptions& options) {
    return options.orvikExpRules ? EolnVariant::OrvikExp : EolnVariant::Orvik;
}

uint8_t runEndOf(const TextCodingOptions& options) {
    return options.orvikExpRules ? orvikExpCapsRunEnd : orvikCapsRunEnd;
}

// An intermediate text in memory (orvik-exp, tests).
class MemoryBuffer {
public:
    VectorTextSink& sink() { return sink_; }
    // A later push may reallocate the vector and leave this span dangling, so take the source once
    // the writing stage is done.
    MemoryText source() const { return {bytes_}; }

private:
    std::vector<uint8_t> bytes_;
    // Points into the same object, so a copied buffer would push into the original's bytes. The
    // pipelines build their buffers in place and do not copy them.
    VectorTextSink sink_{&bytes_};
};

// An intermediate text in a paged store over a scratch file (orvik).
class StoreBuffer {
public:
    StoreBuffer() {
        file_.createTemp(tempFileRegistry);
        store_ = std::make_unique<PagedStore>(file_);
        sink_.store = store_.get();
    }
    StoreTextSink& sink() { return sink_; }
    // The length is fixed at the call: bytes pushed later are not visible through a source taken
    // earlier.
    StoreText source() const { return {store_.get(), 0, sink_.written}; }

private:
    DiskFile file_;
    // Declared after file_, so it is destroyed first, while the file it works on still exists.
    std::unique_ptr<PagedStore> store_;
    StoreTextSink sink_{nullptr, 0, 0};
};

// The flags go through a scratch file because the range coder works on files.
template <class Source>
std::vector<uint8_t> codeFlagsToBytes(const Source& spaced, const FlagList& flags,
                                      const CodePageTables& tables, EolnVariant variant) {
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    auto coderObject = std::make_unique<RangeCoder>();
    RangeCoder& coder = *coderObject;
    coder.bind(scratch);
    codeEolnFlags(spaced, flags, tables, variant, coder);
    coder.finishEncoding();
    // Sized only after finishEncoding, so that bytes written while finishing are counted too.
    std::vector<uint8_t> bytes(size_t(coder.bytesMoved()));
    scratch.seek(0);
    if (!bytes.empty()) scratch.read(bytes.data(), bytes.size());
    return bytes;
}

template <class Source>
FlagList decodeFlagsFromBytes(std::span<const uint8_t> coded, const Source& spaced,
                              const CodePageTables& tables, EolnVariant variant) {
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    if (!coded.empty()) scratch.write(coded.data(), coded.size());
    // The write left the position at the end, and the coder has to start at the first coded byte.
    scratch.seek(0);
    auto coderObject = std::make_unique<RangeCoder>();
    RangeCoder& coder = *coderObject;
    coder.bind(scratch);
    coder.startDecoding();
    return decodeEolnFlags(spaced, tables, variant, coder);
}

template <class Sink>
void pushAll(Sink& out, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) out.push(b);
}

// The four stages one after another; stream 0, the coded flags and the header are
// appended to out. Returns the ends of streams 0 and 1.
template <class Buffer, class Source, class Sink>
std::pair<size_t, size_t> encodeTextPipeline(const Source& text, const TextCodingOptions& options, Sink& out) {
    const CodePageTables& tables = codePageTables(options.codePage);
    TextHeader header;
    header.textLength = uint32_t(text.size());
    header.eolnMode = detectEolnMode(text, options.eolnCoder);
    // Assigned on each run, even when empty, so an untaken notice from an earlier text is not
    // reported for this one.
    pendingNotice = header.eolnMode == EolnMode::Off ? "eoln coder DISABLED\n" : "";

    FlagList flags;
    std::optional<Buffer> spacedBuffer;
    if (header.eolnMode != EolnMode::Off) {
        spacedBuffer.emplace();
        replaceEolns(text, header.eolnMode, spacedBuffer->sink(), flags);
    }
    // With the mode Off the input itself goes on to the capitals stage, uncopied. Both arms need a
    // common type, which pairs MemoryBuffer with MemoryText and StoreBuffer with StoreText.
    const Source spaced = spacedBuffer ? spacedBuffer->source() : text;
    header.eolnLength = uint32_t(spaced.size());

    {
        // Lives only in this block, so its memory or scratch file is released before the flags are
        // coded.
        Buffer caps;
        encodeCaps(spaced, tables, runEndOf(options), caps.sink());
        header.capsLength = uint32_t(caps.source().size());
        NgramLists lists = selectNgrams(caps.source(), spaced.size(), options.orvikExpRules);
        // Bigrams take the high four bits and trigrams the low four: 3 bigrams and 5 trigrams give
        // 0x35.
        header.ngramCounts = uint8_t(lists.bigramCount << 4 | lists.trigramCount);
        substituteNgrams(caps.source(), lists, out);
    }
    // The sink's size serves as a stream end, which holds because the callers pass a sink that
    // starts empty at offset 0.
    size_t packedEnd = out.size();
    header.packedLength = uint32_t(packedEnd);
    if (header.eolnMode != EolnMode::Off)
        pushAll(out, codeFlagsToBytes(spaced, flags, tables, variantOf(options)));
    // Equals packedEnd when the mode is Off, which leaves stream 1 empty.
    size_t flagsEnd = out.size();
    pushAll(out, writeTextHeader(header));
    return {packedEnd, flagsEnd};
}

// Checks the header against the streams and the group before anything is allocated:
// every stage at most doubles the text, so larger lengths are damage.
void checkHeader(const TextHeader& h, size_t packedSize, size_t textLength) {
    // Replacing line ends never lengthens the text, and the capitals stage makes at most two bytes
    // of one: 100 bytes give at most 200. The doubling is done in 64 bits because it could wrap in
    // 32. A packedLength below the size of stream 0 is accepted, and the bytes after it are not
    // read.
    if (h.textLength != textLength || h.eolnLength > h.textLength ||
        uint64_t(h.capsLength) > 2 * uint64_t(h.eolnLength) || h.packedLength > packedSize ||
        h.trigramCount() > maxTrigrams || h.bigramCount() > maxBigrams)
        raiseError("damaged text stream: header does not fit the streams");
}

template <class Buffer, class Source, class Sink>
void decodeTextPipeline(const Source& packed, std::span<const uint8_t> coded, const TextHeader& header,
                        const TextCodingOptions& options, Sink& out) {
    const CodePageTables& tables = codePageTables(options.codePage);
    // An optional, so that it can be dropped before the flags are decoded and the line ends
    // restored.
    std::optional<Buffer> caps;
    caps.emplace();
    expandNgrams(packed, header.trigramCount(), header.bigramCount(), header.capsLength, caps->sink());
    // Here the capitals stage is the last one, so it writes straight to the target and the coded
    // flags are not looked at.
    if (header.eolnMode == EolnMode::Off) {
        decodeCaps(caps->source(), header.eolnLength, tables, runEndOf(options), out);
        return;
    }
    Buffer spaced;
    decodeCaps(caps->source(), header.eolnLength, tables, runEndOf(options), spaced.sink());
    caps.reset();
    // The flags are decoded against the spaced text, which must therefore be complete by now;
    // restoreEolns then reads it a second time.
    FlagList flags = decodeFlagsFromBytes(coded, spaced.source(), tables, variantOf(options));
    restoreEolns(spaced.source(), flags, header.eolnMode, header.textLength, out);
}

void setStreamEnds(CodecGroup& group, std::pair<size_t, size_t> ends, size_t total) {
    // Stream i lies from streamEnd[i] up to streamEnd[i + 1]. Ends of 500 and 540 with a total of
    // 560 mean streams of 500, 40 and 20 bytes.
    group.streamEnd[0] = 0;
    group.streamEnd[1] = int32_t(ends.first);
    group.streamEnd[2] = int32_t(ends.second);
    group.streamEnd[3] = int32_t(total);
}

}  // namespace

TextCodingOptions currentTextOptions() {
    return {codePageOf(codecParams), codecSwitches.eolnCoder, isOrvikExp()};
}

std::string takeTextCodecNotice() {
    std::string notice;
    // The swap hands over the text and leaves the pending notice empty in one step.
    notice.swap(pendingNotice);
    return notice;
}

std::vector<uint8_t> encodeTextStreams(std::span<const uint8_t> text, const TextCodingOptions& options,
                                       CodecGroup& group) {
    std::vector<uint8_t> out;
    VectorTextSink sink{&out};
    auto ends = encodeTextPipeline<MemoryBuffer>(MemoryText{text}, options, sink);
    setStreamEnds(group, ends, out.size());
    return out;
}

std::vector<uint8_t> decodeTextStreams(std::span<const uint8_t> streams, const CodecGroup& group,
                                       const TextCodingOptions& options, size_t textLength) {
    std::span<const uint8_t> packed = streamOf(streams, group, 0);
    std::span<const uint8_t> coded = streamOf(streams, group, 1);
    TextHeader header = readTextHeader(streamOf(streams, group, 2));
    checkHeader(header, packed.size(), textLength);
    std::vector<uint8_t> text;
    text.reserve(textLength);
    VectorTextSink sink{&text};
    // first() requires packedLength to lie within the span, which checkHeader has just ensured.
    decodeTextPipeline<MemoryBuffer>(MemoryText{packed.first(header.packedLength)}, coded, header, options,
                                     sink);
    return text;
}

void TextCodec::reset(CodecGroup& group) const {
    // orvik-exp tags every stream with the text preset; orvik stores tag 0.
    uint8_t tag = isOrvikExp() ? presetTagForType(4) : 0;
    for (int i = 0; i < 3; ++i) {
        group.streamMode[i] = i == 0 ? defaultStreamMode() : 0;
        group.streamTag[i] = tag;
    }
    setSeparatorFlags(1);
}

void TextCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    TextCodingOptions options = currentTextOptions();
    codePageTables(options.codePage);  // an unknown code page fails before any work
    if (groupInputLength(group) <= textMemoryLimit) {
        writeStoreRange(output, 0, encodeTextStreams(gatherSegments(source, group), options, group));
        return;
    }
    StoreTextSink sink{&output, 0, 0};
    std::pair<size_t, size_t> ends;
    // A single segment is read where it lies; several are first joined in a scratch store, because
    // the stages take one contiguous source. A negative length is clamped to 0, since the cast to
    // size_t would turn it into a huge one.
    if (group.segmentCount == 1) {
        ends = encodeTextPipeline<StoreBuffer>(
            StoreText{&source, group.segmentOffset[0], size_t(std::max(group.segmentLength[0], 0))},
            options, sink);
    } else {
        StoreBuffer joined;
        for (int i = 0; i < group.segmentCount; ++i)
            for (int32_t k = 0; k < group.segmentLength[i]; ++k)
                joined.sink().push(source.readByte(group.segmentOffset[i] + k));
        ends = encodeTextPipeline<StoreBuffer>(joined.source(), options, sink);
    }
    setStreamEnds(group, ends, sink.size());
}

void TextCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    // Once the ends are known to start at 0 or above and not to fall, each difference taken below
    // is a valid length.
    for (int i = 0; i < 3; ++i)
        if (group.streamEnd[i] < 0 || group.streamEnd[i + 1] < group.streamEnd[i])
            raiseError("damaged archive: bad stream ends");
    std::vector<uint8_t> coded =
        readStoreRange(source, group.streamEnd[1], group.streamEnd[2] - group.streamEnd[1]);
    TextHeader header =
        readTextHeader(readStoreRange(source, group.streamEnd[2], group.streamEnd[3] - group.streamEnd[2]));
    size_t textLength = size_t(groupInputLength(group));
    checkHeader(header, size_t(group.streamEnd[1] - group.streamEnd[0]), textLength);
    // The packed length gets its own bound, 16 MiB at the default limit, because checkHeader ties
    // it only to the size of stream 0 and not to the text length.
    if (int64_t(textLength) <= textMemoryLimit && int64_t(header.packedLength) <= 2 * textMemoryLimit) {
        std::vector<uint8_t> packed = readStoreRange(source, group.streamEnd[0], int32_t(header.packedLength));
        std::vector<uint8_t> text;
        text.reserve(textLength);
        VectorTextSink memorySink{&text};
        decodeTextPipeline<MemoryBuffer>(MemoryText{packed}, coded, header, currentTextOptions(), memorySink);
        scatterSegments(text, output, group);
        return;
    }
    // This sink writes while decoding, so an error can leave the output partly filled; the memory
    // path scatters only a complete text.
    SegmentTextSink sink(output, group);
    decodeTextPipeline<StoreBuffer>(StoreText{&source, group.streamEnd[0], header.packedLength}, coded,
                                    header, currentTextOptions(), sink);
}

std::vector<uint8_t> TextCodec::encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const {
    TextCodingOptions options = currentTextOptions();
    // Called only for its check of the code page; the pipeline fetches the tables itself.
    codePageTables(options.codePage);
    return encodeTextStreams(gatherSegments(source, group), options, group);
}

void TextCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                             CodecGroup& group) const {
    std::vector<uint8_t> text =
        decodeTextStreams(streams, group, currentTextOptions(), size_t(groupInputLength(group)));
    scatterSegments(text, output, group);
}
