#include "codecs/plain_codecs.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/program_kind.h"
#include "codecs/codec_table.h"

void resetSingleStream(CodecGroup& group, uint8_t orvikTag, uint8_t dataType) {
    group.streamMode[0] = defaultStreamMode();
    group.streamTag[0] = isOrvikExp() ? presetTagForType(dataType) : orvikTag;
    setSeparatorFlags(0);
}

int32_t groupInputLength(const CodecGroup& group) {
    int64_t total = 0;
    for (int i = 0; i < group.segmentCount; ++i) total += group.segmentLength[i];
    if (total > INT32_MAX) raiseError("codec group too large");
    return int32_t(total);
}

void PlainCopyCodec::reset(CodecGroup& group) const { resetSingleStream(group, orvikTag_, dataType_); }
