#pragma once
// orvik's coder of solid unit bodies: the PPMII model of the calling thread over the
// paged input, as a block of its own is coded.
#include "archive/solid_unit.h"

class PpmiiSolidBodyCoder final : public SolidBodyCoder {
public:
    bool encodeBody(PagedStore& input, uint32_t inputSize, const CodecTable& table, const BlockEngine& engine,
                    DiskFile& out) const override;
    void decodeGroups(DiskFile& archive, PagedStore& target, uint32_t inputSize,
                      const BlockEngine& engine) const override;
    std::string tryTransforms(PagedStore& source, const TransformTrialSettings& trial,
                              const CodecTable& table) const override;
    uint64_t largestInput(const BlockEngine& engine) const override;
};
