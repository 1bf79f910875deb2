#include "codecs/text_codec.h"

#include "app/settings.h"
#include "base/disk_file.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "base/temp_file_registry.h"
#include "codecs/code_pages.h"
#include "codecs/codec_table.h"
#include "codecs/eoln_model.h"
#include "codecs/plain_codecs.h"
#include "codecs/text_caps.h"
#include "codecs/text_header.h"
#include "codecs/text_ngrams.h"
#include "codecs/text_segments.h"
#include "ppmii/range_coder.h"

namespace {

std::string pendingNotice;

EolnVariant variantOf(const TextCodingOptions& options) {
    return options.orvikExpRules ? EolnVariant::OrvikExp : EolnVariant::Orvik;
}

uint8_t runEndOf(const TextCodingOptions& options) { return options.orvikExpRules ? 'C' : '@'; }

std::vector<uint8_t> readWholeTemp(DiskFile& file, size_t size) {
    std::vector<uint8_t> bytes(size);
    file.seek(0);
    if (size > 0) file.read(bytes.data(), size);
    return bytes;
}

// The flags go through a scratch file because the range coder works on files.
std::vector<uint8_t> codeFlagsToBytes(std::vector<uint8_t>& spaced, const std::vector<uint8_t>& flags,
                                      const CodePageTables& tables, EolnVariant variant) {
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    rangeCoder.bind(scratch);
    size_t length = spaced.size();
    spaced.insert(spaced.end(), {0, 0});
    codeEolnFlags(std::span(spaced).first(length), flags, tables, variant, rangeCoder);
    spaced.resize(length);
    rangeCoder.finishEncoding();
    return readWholeTemp(scratch, size_t(rangeCoder.bytesMoved()));
}

std::vector<uint8_t> decodeFlagsFromBytes(std::span<const uint8_t> coded, std::span<const uint8_t> spaced,
                                          const CodePageTables& tables, EolnVariant variant) {
    DiskFile scratch;
    scratch.createTemp(tempFileRegistry);
    if (!coded.empty()) scratch.write(coded.data(), coded.size());
    scratch.seek(0);
    rangeCoder.bind(scratch);
    rangeCoder.startDecoding();
    return decodeEolnFlags(spaced, tables, variant, rangeCoder);
}

[[noreturn]] void damagedHeader() { raiseError("damaged text stream: header does not fit the streams"); }

}  // namespace

constinit TextCodec textCodec;

TextCodingOptions currentTextOptions() {
    return {codePageOf(codecParams), settings.eolnCoder, isOrvikExp()};
}

std::string takeTextCodecNotice() {
    std::string notice;
    notice.swap(pendingNotice);
    return notice;
}

std::vector<uint8_t> encodeTextStreams(std::vector<uint8_t> text, const TextCodingOptions& options,
                                       CodecGroup& group) {
    const CodePageTables& tables = codePageTables(options.codePage);
    TextHeader header;
    header.textLength = uint32_t(text.size());
    header.eolnMode = detectEolnMode(text, options.eolnCoder);
    pendingNotice = header.eolnMode == EolnMode::Off ? "eoln coder DISABLED\n" : "";

    std::vector<uint8_t> flags;
    if (header.eolnMode != EolnMode::Off) replaceEolns(text, header.eolnMode, flags);
    header.eolnLength = uint32_t(text.size());

    std::vector<uint8_t> out;
    {
        std::vector<uint8_t> caps = encodeCaps(text, tables, runEndOf(options));
        header.capsLength = uint32_t(caps.size());
        NgramLists lists = selectNgrams(caps, text.size(), options.orvikExpRules);
        header.ngramCounts = uint8_t(lists.bigramCount << 4 | lists.trigramCount);
        out = substituteNgrams(caps, lists);
    }
    header.packedLength = uint32_t(out.size());
    size_t packed = out.size();

    if (header.eolnMode != EolnMode::Off) {
        std::vector<uint8_t> coded = codeFlagsToBytes(text, flags, tables, variantOf(options));
        out.insert(out.end(), coded.begin(), coded.end());
    }
    size_t flagsEnd = out.size();
    std::vector<uint8_t> headerBytes = writeTextHeader(header);
    out.insert(out.end(), headerBytes.begin(), headerBytes.end());

    group.streamEnd[0] = 0;
    group.streamEnd[1] = int32_t(packed);
    group.streamEnd[2] = int32_t(flagsEnd);
    group.streamEnd[3] = int32_t(out.size());
    return out;
}

std::vector<uint8_t> decodeTextStreams(std::span<const uint8_t> streams, const CodecGroup& group,
                                       const TextCodingOptions& options, size_t textLength) {
    std::span<const uint8_t> packed = streamOf(streams, group, 0);
    std::span<const uint8_t> coded = streamOf(streams, group, 1);
    TextHeader header = readTextHeader(streamOf(streams, group, 2));
    const CodePageTables& tables = codePageTables(options.codePage);

    // Every stage at most doubles the text, so lengths beyond that are damage (and would
    // otherwise ask for absurd buffers).
    if (header.textLength != textLength || header.eolnLength > header.textLength ||
        uint64_t(header.capsLength) > 2 * uint64_t(header.eolnLength) ||
        header.packedLength > packed.size() || header.trigramCount() > maxTrigrams ||
        header.bigramCount() > maxBigrams)
        damagedHeader();

    std::vector<uint8_t> caps = expandNgrams(packed.first(header.packedLength), header.trigramCount(),
                                             header.bigramCount(), header.capsLength);
    std::vector<uint8_t> spaced = decodeCaps(caps, header.eolnLength, tables, runEndOf(options));
    caps = {};
    if (header.eolnMode == EolnMode::Off) {
        if (spaced.size() != textLength) damagedHeader();
        return spaced;
    }
    size_t length = spaced.size();
    spaced.push_back(0);
    std::vector<uint8_t> flags =
        decodeFlagsFromBytes(coded, std::span(spaced).first(length), tables, variantOf(options));
    spaced.resize(length);
    return restoreEolns(spaced, flags, header.eolnMode, textLength);
}

void TextCodec::reset(CodecGroup& group) const {
    group.streamMode[0] = defaultStreamMode();
    group.streamTag[0] = isOrvikExp() ? presetTagForType(4) : 0;
    for (int i = 1; i < 3; ++i) {
        group.streamMode[i] = 0;
        group.streamTag[i] = 0;
    }
    setSeparatorFlags(1);
}

void TextCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    TextCodingOptions options = currentTextOptions();
    codePageTables(options.codePage);  // an unknown code page fails before any work
    std::vector<uint8_t> streams = encodeTextStreams(gatherSegments(source, group), options, group);
    writeStoreRange(output, 0, streams);
}

void TextCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    int32_t total = group.streamEnd[3];
    if (total < 0) raiseError("damaged archive: bad stream ends");
    std::vector<uint8_t> streams = readStoreRange(source, 0, total);
    std::vector<uint8_t> text =
        decodeTextStreams(streams, group, currentTextOptions(), size_t(groupInputLength(group)));
    scatterSegments(text, output, group);
}

std::vector<uint8_t> TextCodec::encodeBuffer(std::span<const uint8_t> source, CodecGroup& group) const {
    TextCodingOptions options = currentTextOptions();
    codePageTables(options.codePage);
    return encodeTextStreams(gatherSegments(source, group), options, group);
}

void TextCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                             CodecGroup& group) const {
    std::vector<uint8_t> text =
        decodeTextStreams(streams, group, currentTextOptions(), size_t(groupInputLength(group)));
    scatterSegments(text, output, group);
}
