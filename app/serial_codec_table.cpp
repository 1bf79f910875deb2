/*
 * Keeps one codec table in step with the serial order while workers code from copies. A copy that
 * still matches at its turn hands over its edits; otherwise the member is coded again from the
 * current table.
 */
#include "app/serial_codec_table.h"

#include <mutex>

#include "app/settings.h"
#include "archive/prepared_member.h"
#include "codecs/text_codec.h"

namespace {

// Workers read settings.codecTable while the main thread may change it.
std::mutex tableLock;

}  // namespace

CodecTable serialCodecTable() {
    std::lock_guard<std::mutex> guard(tableLock);
    return settings.codecTable;
}

bool settleCodecTable(const CodecTable& used, const CodecTable& after) {
    // Read without the lock because this thread does the writing; takeCodecTableEdits locks the
    // non-recursive mutex itself.
    if (used != settings.codecTable) return false;
    takeCodecTableEdits(used, after);
    return true;
}

void takeCodecTableEdits(const CodecTable& used, const CodecTable& after) {
    std::lock_guard<std::mutex> guard(tableLock);
    for (size_t k = 0; k < used.size(); ++k)
        if (after[k] != used[k]) settings.codecTable[k] = after[k];
}

void replaceSerialCodecTable(const CodecTable& table) {
    std::lock_guard<std::mutex> guard(tableLock);
    settings.codecTable = table;
}

void prepareAgainInTurn(PreparedMember& member, const std::function<void(PreparedMember&, CodecTable&)>& prepare) {
    member.block.close();
    member.hasBlock = false;
    member.messages.clear();
    CodecTable table = settings.codecTable;
    try {
        prepare(member, table);
    } catch (...) {
        takeTextCodecNotice();
        // A throw leaves settings.codecTable as it was, since edits went to the local copy.
        throw;
    }
    replaceSerialCodecTable(table);
}
