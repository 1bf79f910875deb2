#pragma once
// The groups of one block coded with the help of a worker pool: the transforms run in
// turn on the calling thread, the long streams of every group are coded by whichever
// thread is free (the caller too), each into a scratch file of its own, and the group
// headers and coded streams are written in the serial order: the same bytes as coding
// the groups one after another.
#include "archive/block_layout.h"

class WorkerPool;

// Codes codecGroups[0 .. codecGroupCount) of source to out, as writeBlockBody's loop
// would; returns whether a model filled its memory on the way (any thread's).
bool encodeGroupsConcurrently(PagedStore& source, DiskFile& out, const CodecTable& table,
                              const BlockEngine& engine, ppmii::ContextModel& model, WorkerPool& pool);
