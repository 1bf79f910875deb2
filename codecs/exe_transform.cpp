/*
 * Turns x86 code into 26 streams and rebuilds it, working in a buffer with a zeroed margin of
 * exeSpareBytes behind the n real bytes. Encoding passes one ExeSplitter through analysis, parse
 * and branch coding, in that order. Decoding rebuilds the units first and fills in the branches
 * second, with both steps sharing the same cursors.
 */
#include "codecs/exe_transform.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/exe_analysis.h"
#include "codecs/exe_branch_coding.h"
#include "codecs/exe_splitter.h"
#include "codecs/exe_unit_decoder.h"

ExeStreams encodeExecutable(const ExeVariant& variant, std::vector<uint8_t> input) {
    if (input.size() > size_t(INT32_MAX - 2 * exeSpareBytes)) raiseError("executable group too large");
    const int32_t n = int32_t(input.size());
    std::vector<uint8_t> buffer = std::move(input);
    buffer.resize(size_t(n) + exeSpareBytes, 0);

    ExeSplitter splitter(variant, buffer, n);
    analyseCode(splitter);
    parseUnits(splitter);
    encodeBranches(splitter);
    // A member is not moved implicitly on return; without std::move the streams would be copied.
    return std::move(splitter.streams);
}

std::vector<uint8_t> decodeExecutable(const ExeVariant& variant,
                                      const std::array<std::span<const uint8_t>, exeStreamCount>& streams,
                                      int32_t n) {
    // Every unit takes at least three stream bytes per sixteen bytes it rebuilds, so a
    // length beyond that comes from damage; refusing it keeps the buffer bounded.
    size_t streamBytes = 0;
    for (const auto& stream : streams) streamBytes += stream.size();
    // The sign test comes first because size_t(n) would make a negative n huge. With 100 stream
    // bytes, n may reach 600 + exeSpareBytes.
    if (n < 0 || size_t(n) > 6 * streamBytes + exeSpareBytes || n > INT32_MAX - 2 * exeSpareBytes)
        raiseDamagedExeStreams();

    std::vector<uint8_t> buffer(size_t(n) + exeSpareBytes, 0);
    ExeStreamCursors cursors;
    for (int k = 0; k < exeStreamCount; ++k)
        cursors[k] = ExeStreamCursor(streams[k].data(), streams[k].data() + streams[k].size());

    const DecodedUnits units = decodeUnits(variant, buffer, n, cursors);
    decodeBranches(buffer, units.branchSites, units.unitStarts, cursors);
    // This check has to wait for decodeBranches, which is handed the same cursors.
    for (const ExeStreamCursor& cursor : cursors)
        if (!cursor.atEnd()) raiseDamagedExeStreams();
    // The last unit may have run past n into the margin; the cut drops that part.
    buffer.resize(size_t(n));
    return buffer;
}

const ExeVariant& currentExeVariant() { return isOrvikExp() ? orvikExpExeVariant : orvikExeVariant; }
