// The archive reader on arbitrary bytes: open with every finding kept, list, look for each
// sound member's block, and copy every sound member into a new archive.
#include <unistd.h>

#include <cstdio>

#include "app/list_operation.h"
#include "archive/archive_file.h"
#include "base/error.h"
#include "base/hat.h"
#include "base/temp_file_registry.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startSettings();
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static StringList everything;
    if (everything.count == 0) everything.appendCopy("*");
    std::string name = fuzz_support::writeNamedFile("reader", data, size);
    try {
        ArchiveFile archive;
        archive.openArchive(name, false, DamagePolicy::Report);
        listArchive(archive, everything, sink);
        for (int i = 0; i < archive.entryCount(); ++i) {
            const ArchiveEntry& entry = archive.entry(i);
            if (entry.damaged) continue;
            archive.file.seek(int64_t(entry.dataPos));
            archive.findChunk(ChunkKind::Block);
        }
        ArchiveFile rewritten;
        rewritten.createArchive();
        for (int i = 0; i < archive.entryCount(); ++i)
            if (!archive.entry(i).damaged) rewritten.copyKeptEntry(archive, archive.entry(i));
    } catch (const OrvikError&) {
    }
    tempFileRegistry.closeAndDeleteAll();
    return 0;
}
