#pragma once
// Coding of one codec stream into or out of the archive: mode 0 stores the bytes as they
// are; modes 1 to 4 run a fresh PPMII model over them, one byte at a time (mode 1, with a
// virtual space after separator bytes) or in records that a virtual symbol opens (modes
// 2 to 4). Encoder and decoder feed the model the same symbols in the same order.
#include <cstdint>

#include "ppmii/stream_records.h"

class DiskFile;
class PagedStore;
class ProgressBar;

namespace ppmii {

class ContextModel;

// Model order and record shape of a stream mode; any mode other than 0..4 codes as mode 1.
struct StreamModeRule {
    bool modelled;       // false: the bytes are stored as they are
    int order;           // model order; 0 means the order of the block
    int virtualSymbol;   // symbol walked before each record (or after a separator in mode 1)
    bool records;        // false: single bytes with virtual spaces after separators
};
StreamModeRule streamModeRule(uint8_t mode);

// How one stream is coded: its mode (0..4), and the block's model order and memory.
// separators holds, for each byte, whether a mode 1 stream walks a virtual space after it.
struct StreamSettings {
    uint8_t mode;
    int order;
    int memoryMb;
    const uint8_t* separators;  // 256 entries
};

// Codes bytes [start, start + length) of source with the stream's settings through model
// (and its coder), appending to archive; one progress tick per modelled byte. Length 0
// writes nothing.
void encodeStream(ContextModel& model, PagedStore& source, int32_t start, int32_t length,
                  const StreamSettings& stream, DiskFile& archive, ProgressBar& progress);
// Reads what encodeStream wrote and stores the length bytes at [start, start + length) of
// target; the archive is left just after the stream's last byte.
void decodeStream(ContextModel& model, PagedStore& target, int32_t start, int32_t length,
                  const StreamSettings& stream, DiskFile& archive, ProgressBar& progress);

}  // namespace ppmii
