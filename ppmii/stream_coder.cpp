/*
 * Moves one stream between a paged store and the archive, either as raw page runs or symbol by
 * symbol through a context model. The mode's rule picks the path, and encodeStream and
 * decodeStream then mirror each other step for step: start the model, bind the coder, code the
 * bytes with the virtual symbols at the same points, finish the coder. The stream's length is not
 * written here, so the decoder's caller must supply the same length and settings.
 */
#include "ppmii/stream_coder.h"

#include <algorithm>

#include "base/disk_file.h"
#include "base/paged_store.h"
#include "base/progress_bar.h"
#include "ppmii/context_model.h"

namespace ppmii {

namespace {

// Masking gives the offset within a page only while pageSize is a power of two.
constexpr int32_t pageMask = PagedStore::pageSize - 1;

// Bytes of a store read in order; a page pointer is held until the page is used up, which
// is safe because nothing else touches the store meanwhile.
class StoreReader {
public:
    StoreReader(PagedStore& store, int32_t position) : store(store), position(position) {}
    uint8_t next() {
        // Both pointers start as null, so the first call loads a page too, even when the start
        // position lies in the middle of one.
        if (cursor == end) load();
        ++position;
        return *cursor++;
    }

private:
    void load() {
        cursor = store.readPtr(position);
        end = cursor + (PagedStore::pageSize - (position & pageMask));
    }
    PagedStore& store;
    int32_t position;
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
};

// Holds its page pointer as the reader does, so nothing else may use the store between puts. It
// does not flush; decodeStream does that after the last byte.
class StoreWriter {
public:
    StoreWriter(PagedStore& store, int32_t position) : store(store), position(position) {}
    void put(uint8_t value) {
        if (cursor == end) load();
        ++position;
        *cursor++ = value;
    }

private:
    void load() {
        cursor = store.writePtr(position);
        end = cursor + (PagedStore::pageSize - (position & pageMask));
    }
    PagedStore& store;
    int32_t position;
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
};

// Mode 0: whole page runs between the store and the archive.
void storeRaw(PagedStore& source, int32_t start, int32_t length, DiskFile& archive) {
    for (int32_t done = 0; done < length;) {
        int32_t position = start + done;
        // A run stops at the page's end because a store pointer is good for one page only. With
        // 4096-byte pages, position 4100 would leave a run of at most 4092 bytes.
        int32_t run = std::min(length - done, PagedStore::pageSize - (position & pageMask));
        archive.write(source.readPtr(position), size_t(run));
        done += run;
    }
}

void loadRaw(PagedStore& target, int32_t start, int32_t length, DiskFile& archive) {
    for (int32_t done = 0; done < length;) {
        int32_t position = start + done;
        int32_t run = std::min(length - done, PagedStore::pageSize - (position & pageMask));
        archive.read(target.writePtr(position), size_t(run));
        done += run;
    }
}

int modelOrder(const StreamModeRule& rule, const StreamSettings& stream) { return rule.order != 0 ? rule.order : stream.order; }

}  // namespace

// Both directions take their rule from here, so after a change to a modelled entry, streams coded
// earlier no longer decode.
StreamModeRule streamModeRule(uint8_t mode) {
    switch (mode) {
    case 0: return {false, 0, 0, false};
    case 2: return {true, 0, 0x3F, true};
    case 3: return {true, 5, 0x3F, true};
    case 4: return {true, 7, 0x40, true};
    default: return {true, 0, 0x20, false};
    }
}

void encodeStream(ContextModel& model, PagedStore& source, int32_t start, int32_t length,
                  const StreamSettings& stream, DiskFile& archive, ProgressBar& progress) {
    if (length <= 0) return;
    const uint8_t mode = stream.mode;
    const uint8_t* const separatorFlags = stream.separators;
    StreamModeRule rule = streamModeRule(mode);
    if (!rule.modelled) {
        storeRaw(source, start, length, archive);
        return;
    }
    // The decoder must start with the same order and memory size: the model prunes itself when its
    // memory runs out, and both sides have to do so at the same symbol.
    model.start(modelOrder(rule, stream), stream.memoryMb, true);
    model.coder.bind(archive);
    StoreReader reader(source, start);
    if (!rule.records) {
        for (int32_t i = 0; i < length; ++i) {
            uint8_t b = reader.next();
            model.encodeSymbol(b);
            // The walk follows the byte because the decoder can look up the separator flag only
            // once it knows that byte. Virtual symbols count neither towards length nor as
            // progress.
            if (separatorFlags[b]) model.walkVirtualSymbol(rule.virtualSymbol);
            progress.tick();
        }
    } else {
        // A record cut short by the stream's end is coded as far as it goes, on both sides.
        for (int32_t i = 0; i < length;) {
            model.walkVirtualSymbol(rule.virtualSymbol);
            uint8_t first = reader.next();
            model.encodeSymbol(first);
            progress.tick();
            // In mode 4 a first byte of 0x60 at i = 20 asks for 16 bytes, but with length 30 the
            // record ends at 30. A record length of 1 leaves the inner loop empty.
            int32_t last = std::min(length, i + recordLength(mode, first));
            for (++i; i < last; ++i) {
                model.encodeSymbol(reader.next());
                progress.tick();
            }
        }
    }
    model.coder.finishEncoding();
}

void decodeStream(ContextModel& model, PagedStore& target, int32_t start, int32_t length,
                  const StreamSettings& stream, DiskFile& archive, ProgressBar& progress) {
    // Mirrors the encoder, which wrote nothing for such a length, so the archive position stays
    // where it is.
    if (length <= 0) return;
    const uint8_t mode = stream.mode;
    const uint8_t* const separatorFlags = stream.separators;
    StreamModeRule rule = streamModeRule(mode);
    if (!rule.modelled) {
        loadRaw(target, start, length, archive);
        target.flushAll();
        return;
    }
    model.start(modelOrder(rule, stream), stream.memoryMb, false);
    model.coder.bind(archive);
    model.coder.startDecoding();
    StoreWriter writer(target, start);
    if (!rule.records) {
        for (int32_t i = 0; i < length; ++i) {
            uint8_t d = uint8_t(model.decodeSymbol());
            if (separatorFlags[d]) model.walkVirtualSymbol(rule.virtualSymbol);
            writer.put(d);
            progress.tick();
        }
    } else {
        for (int32_t i = 0; i < length;) {
            model.walkVirtualSymbol(rule.virtualSymbol);
            uint8_t first = uint8_t(model.decodeSymbol());
            writer.put(first);
            progress.tick();
            // The first byte alone fixes the record's length, so no lengths are stored; it has to
            // be decoded before the rest of the record.
            int32_t last = std::min(length, i + recordLength(mode, first));
            for (++i; i < last; ++i) {
                writer.put(uint8_t(model.decodeSymbol()));
                progress.tick();
            }
        }
    }
    model.coder.finishDecoding();
    // Must come after the last put, since the writer fills pages through a raw pointer.
    target.flushAll();
}

}  // namespace ppmii
