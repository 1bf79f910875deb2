/*
 * Connects solid units to the ordinary PPMII block code: a unit's whole input is coded like the
 * content of a single file.
 */
#include "archive/ppmii_solid_body_coder.h"

#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "archive/transform_trial.h"
#include "ppmii/context_model.h"

bool PpmiiSolidBodyCoder::encodeBody(PagedStore& input, uint32_t inputSize, const CodecTable& table,
                                     const BlockEngine& engine, DiskFile& out) const {
    // Only carries the input size into writeBlockBody; anything recorded in it is dropped on
    // return.
    ArchiveEntry unit;
    unit.size = inputSize;
    return writeBlockBody(input, out, unit, engine, table);
}

// The block header must already have been read, as decodeSolidUnit does, because codecGroupCount
// comes from it.
void PpmiiSolidBodyCoder::decodeGroups(DiskFile& archive, PagedStore& target, uint32_t inputSize,
                                       const BlockEngine& engine) const {
    ppmii::ContextModel& model = threadModel();
    const int groups = codecGroupCount;
    for (int i = 0; i < groups; ++i)
        decodeGroup(target, codecGroups[i], archive, i + 1, groups, inputSize, engine, model);
}

// The input is paged, not held: only the 32-bit segments of its one group bound it.
uint64_t PpmiiSolidBodyCoder::largestInput(const BlockEngine&) const { return 0x7FFFFFFF; }

std::string PpmiiSolidBodyCoder::tryTransforms(PagedStore& source, const TransformTrialSettings& trial,
                                               const CodecTable& table) const {
    return TransformTrial(trial, table).run(source);
}
