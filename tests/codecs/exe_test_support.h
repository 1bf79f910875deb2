#pragma once
// Helpers for the executable transform tests: one parse of a hand-made buffer, and the
// streams of such a parse decoded again.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "codecs/exe_branch_coding.h"
#include "codecs/exe_splitter.h"
#include "codecs/exe_transform.h"

namespace exe_test {

using Bytes = std::vector<uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

// A splitter over its own copy of the input plus the spare bytes.
struct SplitBuffer {
    explicit SplitBuffer(const Bytes& input, const ExeVariant& variant = orvikExeVariant)
        : buffer(input), n(int32_t(input.size())) {
        buffer.resize(input.size() + exeSpareBytes, 0);
        splitter = std::make_unique<ExeSplitter>(variant, std::span<const uint8_t>(buffer), n);
    }
    ExeSplitter& operator*() { return *splitter; }
    ExeSplitter* operator->() { return splitter.get(); }

    Bytes buffer;
    int32_t n;
    std::unique_ptr<ExeSplitter> splitter;
};

// One parse with an empty codeMap (no analysis) and the branch coding after it.
inline std::unique_ptr<SplitBuffer> parseOnce(const Bytes& input) {
    auto split = std::make_unique<SplitBuffer>(input);
    parseUnits(**split);
    encodeBranches(**split);
    return split;
}

inline std::array<std::span<const uint8_t>, exeStreamCount> spansOf(const ExeStreams& streams) {
    std::array<std::span<const uint8_t>, exeStreamCount> spans;
    for (int k = 0; k < exeStreamCount; ++k) spans[k] = streams[k];
    return spans;
}

inline Bytes rebuild(const ExeStreams& streams, int32_t n, const ExeVariant& variant = orvikExeVariant) {
    return decodeExecutable(variant, spansOf(streams), n);
}

}  // namespace exe_test
