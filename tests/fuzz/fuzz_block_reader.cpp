// The block reader after a valid entry: the input's first three bytes give the member's
// size (up to 64 KiB, so that a run stays short under the sanitizers), the rest is its block. The block header's memory is held small.
#include <cstring>
#include <vector>

#include "archive/archive_file.h"
#include "archive/block_layout.h"
#include "base/error.h"
#include "base/paged_store.h"
#include "base/temp_file_registry.h"
#include "fuzz_support.h"

namespace {

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startSettings();
    if (size < 3 + 8) return 0;
    static fuzz_support::ReusedFile scratchFile("block-target");
    uint32_t memberSize = 1 + fuzz_support::littleEndian(data, 3) % (1 << 16);
    std::vector<uint8_t> block(data + 3, data + size);
    // 1 to 8 MB of model memory; the order byte stays as it came.
    block[0] = 0;
    block[1] = uint8_t(1 + block[1] % 8);

    // Archive header, a File entry "f" and the block.
    std::vector<uint8_t> bytes = {0, 0, 6, 0, 0, 0, 'K', 'Q', 'K', 'Q', 23, 0};
    bytes[1] = uint8_t('K' + 'Q' + 'K' + 'Q' + 23);
    bytes.push_back(3);
    bytes.push_back(0);
    putLittleEndian(bytes, 1 + 49, 4);
    bytes.resize(bytes.size() + 28, 0);
    putLittleEndian(bytes, memberSize, 8);
    putLittleEndian(bytes, block.size(), 8);
    putLittleEndian(bytes, 0xAA55AA55u, 4);
    bytes.push_back('f');
    bytes.push_back(0);
    bytes.push_back(8);
    bytes.push_back(0xAA);
    putLittleEndian(bytes, block.size(), 4);
    bytes.insert(bytes.end(), block.begin(), block.end());

    std::string name = fuzz_support::writeNamedFile("block", bytes.data(), bytes.size());
    try {
        ArchiveFile archive;
        archive.openArchive(name, false);
        const ArchiveEntry& entry = archive.entry(0);
        archive.file.seek(int64_t(entry.dataPos));
        DiskFile target;
        scratchFile.open(target);
        PagedStore store(target);
        readFileBlock(archive, store, entry);
    } catch (const OrvikError&) {
    }
    tempFileRegistry.closeAndDeleteAll();
    return 0;
}
