#pragma once
// Where the streams of a codec group lie in the codec's output, and the settings the
// stream coder codes each with.
#include <algorithm>
#include <cstdint>

#include "codecs/codec.h"
#include "codecs/codec_table.h"
#include "ppmii/stream_coder.h"

namespace group_streams {

inline int streamsOf(const Codec& codec) { return std::max(codec.streamCount(), 1); }

// Start and length of stream j; a single-stream codec keeps its length in streamEnd[0].
inline int32_t streamStart(const CodecGroup& group, const Codec& codec, int j) {
    return codec.streamCount() == 0 ? 0 : group.streamEnd[j];
}
inline int32_t streamLength(const CodecGroup& group, const Codec& codec, int j) {
    return codec.streamCount() == 0 ? group.streamEnd[0] : group.streamEnd[j + 1] - group.streamEnd[j];
}
inline int64_t streamTotal(const CodecGroup& group, const Codec& codec) {
    return group.streamEnd[std::max(codec.streamCount(), 0)];
}

}  // namespace group_streams
