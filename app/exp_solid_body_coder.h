#pragma once
// orvik-exp's coder of solid unit bodies: the unit's input is held whole in memory, as a
// file of its own would be, and its streams go through the calling thread's PPM* coder.
#include "archive/solid_unit.h"

class ExpSolidBodyCoder final : public SolidBodyCoder {
public:
    bool encodeBody(PagedStore& input, uint32_t inputSize, const CodecTable& table, const BlockEngine& engine,
                    DiskFile& out) const override;
    void decodeGroups(DiskFile& archive, PagedStore& target, uint32_t inputSize,
                      const BlockEngine& engine) const override;
    std::string tryTransforms(PagedStore& source, const TransformTrialSettings& trial,
                              const CodecTable& table) const override;
    // The largest input whose expMemoryNeed fits in the machine's memory.
    uint64_t largestInput(const BlockEngine& engine) const override;
};
