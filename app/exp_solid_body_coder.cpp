#include "app/exp_solid_body_coder.h"

#include <memory>
#include <vector>

#include "app/exp_memory_budget.h"
#include "app/exp_operations.h"
#include "app/exp_thread_coder.h"
#include "archive/exp_block_layout.h"
#include "base/paged_store.h"
#include "platform/virtual_memory.h"

namespace {

// Unit inputs are coded as one group, whose segments are 32-bit.
constexpr uint64_t largestUnitInput = 0x7FFFFFFF;

}  // namespace

bool ExpSolidBodyCoder::encodeBody(PagedStore& input, uint32_t inputSize, const CodecTable& table,
                                   const BlockEngine& engine, DiskFile& out) const {
    MemoryLease lease(expFilesBudget(), fileShareOfMemory(inputSize, engine.windowLog));
    std::vector<uint8_t> unit = expMemberBuffer("the solid unit", inputSize, engine.windowLog);
    if (inputSize > 0) input.readBlock(unit.data(), 0, int32_t(inputSize));
    ArchiveEntry entry;
    entry.size = inputSize;
    writeExpBlockBody(unit, out, entry, engine, table, threadExpStreamCoder());
    return false;
}

void ExpSolidBodyCoder::decodeGroups(DiskFile& archive, PagedStore& target, uint32_t inputSize,
                                     const BlockEngine& engine) const {
    MemoryLease lease(expFilesBudget(), fileShareOfMemory(inputSize, engine.windowLog));
    std::vector<uint8_t> unit = expMemberBuffer("the solid unit", inputSize, engine.windowLog);
    readExpBlockGroups(archive, unit, engine, threadExpStreamCoder());
    if (inputSize > 0) target.writeBlock(unit.data(), 0, int32_t(inputSize));
}

uint64_t ExpSolidBodyCoder::largestInput(const BlockEngine& engine) const {
    const uint64_t machine = platform::physicalMemoryBytes();
    if (machine == 0) return largestUnitInput;
    // expMemoryNeed grows with the size: the largest size that fits, by bisection.
    uint64_t low = 0, high = largestUnitInput;
    while (low < high) {
        const uint64_t middle = (low + high + 1) / 2;
        if (expMemoryNeed(middle, engine.windowLog) <= machine)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// Transforms are tried with the PPMII model; orvik-exp keeps what detection gives, as for
// a block of its own.
std::string ExpSolidBodyCoder::tryTransforms(PagedStore&, const TransformTrialSettings&, const CodecTable&) const {
    return {};
}
