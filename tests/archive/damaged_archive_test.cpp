// Truncated and damaged archives, whatever their bytes, end in one of the reader's messages
// or a short read: never a crash, a hang or a read outside a buffer (the sanitizer build
// watches the last two). Each round reads, lists and rewrites the damaged archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "app/list_operation.h"
#include "archive/archive_bytes.h"
#include "archive/archive_file.h"
#include "base/temp_file_registry.h"
#include "support/test_support.h"

namespace {

using namespace archive_bytes;
using testing_support::CurrentDirectoryScope;
using testing_support::ScratchDir;
using testing_support::writeWholeFile;

Bytes validArchive() {
    Bytes good = orvikHeader();
    putEntry(good, Entry{.kind = 1, .attributes = 0x10, .creation = 127402479000000000, .tail = "src"});
    putEntry(good, Entry{.kind = 4, .write = 127402479000000000, .size = 40, .packed = 5, .sharedPrefix = 2,
                         .tail = "\\main.cpp"});
    putBlock(good, Bytes{1, 0, 30, 0, 0});
    putChunk(good, 9, bytesOf("note"));
    putEntry(good, Entry{.kind = 6, .sharedPrefix = 5, .tail = "empty.h"});
    putBlock(good, Bytes{1, 0});
    putEntry(good, Entry{.kind = 3, .size = 3, .packed = 4, .tail = std::string(200, 'q')});
    putBlock(good, bytesOf("abcd"));
    putEntry(good, Entry{.kind = 4, .size = 3, .packed = 4, .sharedPrefix = 254, .tail = "rr"});
    putBlock(good, bytesOf("wxyz"));
    return good;
}

TEST(DamagedArchiveTest, EveryDamageEndsInAKnownMessage) {
    const std::set<std::string> allowed = {"",
                                           "Archive header not found",
                                           "Unsupported codec",
                                           "Chunk crc check failed",
                                           "Early RDir entry",
                                           "Early RFile entry",
                                           "Early EmptyRFile entry",
                                           "File name too long",
                                           "Cannot read data from file"};
    const Bytes good = validArchive();
    std::mt19937 random(20041221);
    ScratchDir dir;
    CurrentDirectoryScope inside(dir.path());
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    StringList everything;
    everything.appendCopy("*");
    int opened = 0;
    for (int round = 0; round < 800; ++round) {
        Bytes bytes = good;
        if (round % 4 == 0) {
            bytes.resize(random() % good.size());
        } else {
            int flips = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < flips; ++k) bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1 + random() % 255);
        }
        writeWholeFile(dir / "damaged.kq", bytes);
        ArchiveFile archive, rewritten;
        std::string message = messageOf([&] {
            archive.openArchive("damaged.kq", false, DamagePolicy::Report);
            ++opened;
            listArchive(archive, everything, sink);
            rewritten.createArchive();
            for (int i = 0; i < archive.entryCount(); ++i) rewritten.copyKeptEntry(archive, archive.entry(i));
        });
        EXPECT_TRUE(allowed.count(message) || message.rfind("damaged archive: ", 0) == 0) << "round " << round << ": " << message;
        tempFileRegistry.closeAndDeleteAll();
    }
    std::fclose(sink);
    // Enough rounds get past the header for the directory, the listing and the copy to be
    // tried on damaged entries.
    EXPECT_GT(opened, 200);
}

}  // namespace
