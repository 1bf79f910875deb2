#pragma once
// The codec table of a parallel add. Detection may edit the table for every later file (a
// packer mark sends later executables to another codec), so the serial run's table is
// settings.codecTable as the main thread changes it, in the serial order; a worker codes
// with a copy taken when it starts, and a member coded with a table that has changed
// since is coded again in its turn.
#include <functional>

#include "codecs/codec_table.h"

struct PreparedMember;

// A copy of settings.codecTable, for a worker.
CodecTable serialCodecTable();

// The main thread's turn of a member coded with used (detection left after in the copy):
// true when settings.codecTable is still used, and it then takes the member's edits;
// false when the member must be coded again with settings.codecTable.
bool settleCodecTable(const CodecTable& used, const CodecTable& after);

// Every entry detection changed from used to after, into settings.codecTable (main thread).
void takeCodecTableEdits(const CodecTable& used, const CodecTable& after);

// settings.codecTable = table, after the main thread coded a member again with a copy.
void replaceSerialCodecTable(const CodecTable& table);

// Codes member again in the main thread's turn, with a copy of settings.codecTable, which
// then becomes the table that coding left. The entry keeps what the worker captured before
// it read the file (reading may have moved the access time since).
void prepareAgainInTurn(PreparedMember& member, const std::function<void(PreparedMember&, CodecTable&)>& prepare);
