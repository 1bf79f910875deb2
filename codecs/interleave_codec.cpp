#include "codecs/interleave_codec.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "codecs/codec_table.h"
#include "codecs/plain_codecs.h"

namespace {

// A segment of `length` bytes seen as rows of `step` bytes (the last row may be short);
// column j goes to the stream at columnStart(j), row after row. The transpose runs through
// a memory tile of whole rows or whole columns, whichever touches fewer pages of the
// stores, so that neither a tiny nor a huge step makes the 32 cached pages thrash.
struct ColumnLayout {
    int64_t length;
    int64_t step;
    int64_t fullRows;   // length / step
    int64_t remainder;  // length % step: columns 0..remainder-1 have one row more

    ColumnLayout(int64_t segmentLength, int64_t stepBytes)
        : length(segmentLength), step(stepBytes), fullRows(segmentLength / stepBytes),
          remainder(segmentLength % stepBytes) {}
    int64_t rows() const { return fullRows + (remainder > 0 ? 1 : 0); }
    int64_t columnRows(int64_t j) const { return fullRows + (j < remainder ? 1 : 0); }
    int64_t columnStart(int64_t j) const { return j * fullRows + std::min(j, remainder); }
};

struct Tile {
    int64_t firstRow, endRow, firstColumn, endColumn;
};

constexpr int64_t tileBudget = int64_t(4) << 20;
constexpr int64_t pageBytes = 32768;

// Estimated page loads of a transpose that walks tiles of the given shape: row pieces on
// the segment side, column pieces on the stream side; a piece that continues in the next
// tile stays cached when there are few of them.
int64_t tileCost(const ColumnLayout& layout, int64_t tileRows, int64_t tileColumns) {
    const int64_t rows = layout.rows();
    const int64_t tiles = ((rows + tileRows - 1) / tileRows) *
                          ((layout.step + tileColumns - 1) / tileColumns);
    const int64_t tileBytes = tileRows * tileColumns;
    const int64_t allPages = layout.length / pageBytes + 1;
    const int64_t segmentSide = tileColumns == layout.step || tileRows <= 24
                                    ? tileBytes / pageBytes + 1
                                    : std::min(allPages, tileRows * (tileColumns / pageBytes + 1));
    const int64_t streamSide = tileRows == rows || tileColumns <= 24
                                   ? tileBytes / pageBytes + 1
                                   : tileColumns * (tileRows / pageBytes + 1);
    return tiles * (segmentSide + streamSide);
}

template <class Visit>
void forEachTile(const ColumnLayout& layout, Visit visit) {
    const int64_t rows = layout.rows();
    const int64_t bandRows = std::max<int64_t>(1, tileBudget / layout.step);
    const int64_t bandColumns = std::max<int64_t>(1, tileBudget / rows);
    // A tile of whole columns must fit the budget too; a step stays below 2^16, so a band
    // of whole rows always does.
    const bool columnsFit = rows * std::min(bandColumns, layout.step) <= tileBudget;
    const bool byRows = !columnsFit || tileCost(layout, std::min(bandRows, rows), layout.step) <=
                                           tileCost(layout, rows, std::min(bandColumns, layout.step));
    if (byRows) {
        for (int64_t r = 0; r < rows; r += bandRows)
            visit(Tile{r, std::min(rows, r + bandRows), 0, layout.step});
    } else {
        for (int64_t j = 0; j < layout.step; j += bandColumns)
            visit(Tile{0, rows, j, std::min(layout.step, j + bandColumns)});
    }
}

// Moves one segment between its file position and its stream position; toStream picks
// the direction. The tile holds cell (r, j) at (r - firstRow) * width + (j - firstColumn).
template <class In, class Out>
void transposeSegment(const In& in, const Out& out, int64_t segmentAt, int64_t streamAt,
                      const ColumnLayout& layout, bool toStream) {
    std::vector<uint8_t> tile;
    forEachTile(layout, [&](const Tile& t) {
        const int64_t width = t.endColumn - t.firstColumn;
        tile.assign(size_t((t.endRow - t.firstRow) * width), 0);
        auto rowPiece = [&](int64_t r, auto move) {
            const int64_t from = r * layout.step + t.firstColumn;
            const int64_t to = std::min(r * layout.step + t.endColumn, layout.length);
            uint8_t* cell = tile.data() + (r - t.firstRow) * width;
            for (int64_t x = from; x < to; ++x, ++cell) move(segmentAt + x, *cell);
        };
        auto columnPiece = [&](int64_t j, auto move) {
            const int64_t end = std::min(t.endRow, layout.columnRows(j));
            const int64_t base = streamAt + layout.columnStart(j);
            uint8_t* cell = tile.data() + (j - t.firstColumn);
            for (int64_t r = t.firstRow; r < end; ++r) move(base + r, cell[(r - t.firstRow) * width]);
        };
        auto load = [&](int64_t position, uint8_t& cell) { cell = in.get(position); };
        auto store = [&](int64_t position, uint8_t& cell) { out.put(position, cell); };
        if (toStream) {
            for (int64_t r = t.firstRow; r < t.endRow; ++r) rowPiece(r, load);
            for (int64_t j = t.firstColumn; j < t.endColumn; ++j) columnPiece(j, store);
        } else {
            for (int64_t j = t.firstColumn; j < t.endColumn; ++j) columnPiece(j, load);
            for (int64_t r = t.firstRow; r < t.endRow; ++r) rowPiece(r, store);
        }
    });
}

// Transposes every segment of the group; the stream holds them one after another.
template <class In, class Out>
void transposeGroup(const In& in, const Out& out, const CodecGroup& group, unsigned step, bool toStream) {
    int64_t p = 0;
    for (int i = 0; i < group.segmentCount; ++i) {
        const int64_t length = group.segmentLength[i];
        if (length > 0)
            transposeSegment(in, out, group.segmentOffset[i], p, ColumnLayout(length, step), toStream);
        p += length;
    }
}

}  // namespace

unsigned interleaveStep() {
    const unsigned step = interleaveStepOf(codecParams);
    if (step == 0) raiseError("damaged archive: interleave step 0");
    return step;
}

void InterleaveCodec::reset(CodecGroup& group) const { resetSingleStream(group, 4, 3); }

void InterleaveCodec::encode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    const int32_t total = groupInputLength(group);
    transposeGroup(StoreBytes{source}, StoreBytes{output}, group, interleaveStep(), true);
    group.streamEnd[0] = total;
}

void InterleaveCodec::decode(PagedStore& source, PagedStore& output, CodecGroup& group) const {
    checkSingleStream(group, INT32_MAX);
    transposeGroup(StoreBytes{source}, StoreBytes{output}, group, interleaveStep(), false);
}

std::vector<uint8_t> InterleaveCodec::encodeBuffer(std::span<const uint8_t> source,
                                                   CodecGroup& group) const {
    checkSegmentsInside(group, source.size());
    std::vector<uint8_t> out(size_t(groupInputLength(group)));
    transposeGroup(ConstBufferBytes{source.data()}, BufferBytes{out.data()}, group, interleaveStep(), true);
    group.streamEnd[0] = int32_t(out.size());
    return out;
}

void InterleaveCodec::decodeBuffer(std::span<const uint8_t> streams, std::span<uint8_t> output,
                                   CodecGroup& group) const {
    checkSegmentsInside(group, output.size());
    checkSingleStream(group, int64_t(streams.size()));
    transposeGroup(ConstBufferBytes{streams.data()}, BufferBytes{output.data()}, group, interleaveStep(),
                   false);
}
