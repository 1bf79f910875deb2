/*
 * Turns the relative offsets of branches into small codes and back. A target is sent as its place
 * in a list of recent targets, as a distance counted in units, or in full, whichever is the first
 * that applies. Encoder and decoder update the list after the same sites in the same order, so
 * they must handle every site alike. The decoder also needs the complete list of unit starts
 * beforehand, since a forward branch may name a unit after its site.
 */
#include "codecs/exe_branch_coding.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t shortExplicit = 160;
constexpr uint8_t nearFirstIndex = 65;
constexpr int32_t nearCountLimit = 4096;  // |offset| below this may be counted in units
constexpr int32_t nearUnitLimit = 2048;   // unit counts that fit the six-byte record

// Ordinal of the unit starting at position, which must be a unit start.
int64_t unitOrdinal(const std::vector<int32_t>& starts, int64_t position) {
    return std::lower_bound(starts.begin(), starts.end(), position) - starts.begin();
}

// Ordinal of the first unit starting after position.
int64_t ordinalAfter(const std::vector<int32_t>& starts, int64_t position) {
    // A site lies inside its unit, so this gives the unit behind the branch, from which distances
    // are counted.
    return std::upper_bound(starts.begin(), starts.end(), position) - starts.begin();
}

}  // namespace

void encodeBranches(ExeSplitter& sp) {
    const uint8_t* b = sp.bytes.data();
    const int32_t* map = sp.codeMap.data();
    std::vector<uint8_t>& shortCodes = sp.streams[exeShortBranchCodes];
    std::vector<uint8_t>& shortOffsets = sp.streams[exeShortBranchOffsets];
    std::vector<uint8_t>& nearRecords = sp.streams[exeNearTargets];
    std::vector<uint8_t>& nearCodes = sp.streams[exeNearBranchCodes];
    RecentTargets recent;

    for (const BranchSite& site : sp.branchSites) {
        const int32_t r = branchOffset(b, site);
        const int64_t next = int64_t(site.position) + site.width;
        const int64_t f = next + r;
        // A valid target starts an instruction that is not suspect. Units tile the buffer,
        // so the units between the site and a valid target are counted by their ordinals.
        const bool valid = f >= 0 && f < sp.n && map[f] >= 1;
        // A target outside the buffer may be negative and wraps here; the decoder's 32-bit
        // subtraction wraps it back, so the offset still comes out exactly.
        const uint32_t target = uint32_t(f);
        const int i = recent.find(target);
        recent.moveToFront(i, target);
        auto unitsToTarget = [&] {
            return unitOrdinal(sp.unitStarts, f) - ordinalAfter(sp.unitStarts, site.position);
        };

        if (site.width == 1) {
            if (i <= 1) {
                shortCodes.push_back(uint8_t(32 - i));
                continue;
            }
            if (valid) {
                const int64_t j = unitsToTarget();
                // Distances 0 and -1 would give the codes 32 and 31, which already mean the two
                // most recent targets, so they are sent as explicit offsets.
                if (j != 0 && j != -1) {
                    shortCodes.push_back(uint8_t(j + 32));
                    continue;
                }
            }
            shortCodes.push_back(shortExplicit);
            shortOffsets.push_back(uint8_t(r + 32));
            continue;
        }

        nearCodes.push_back(uint8_t(nearFirstIndex + i));
        // An index below the list size says it all; the code for the size itself announces a
        // record in nearRecords.
        if (i < RecentTargets::size) continue;
        if (valid && std::abs(int64_t(r)) < nearCountLimit) {
            const int64_t units = std::llabs(unitsToTarget());
            if (units < nearUnitLimit) {
                // Twelve bits, the distance above a sign bit, go out two at a time from the top.
                // Five units back makes 2 * 5 + 1 = 11, written as 0, 4, 8, 12, 18, 23: each byte
                // also tells its place in the record.
                uint32_t t = uint32_t((r < 0 ? 1 : 0) + 2 * units) << 20;
                for (int k = 0; k < 6; ++k, t <<= 2) nearRecords.push_back(uint8_t(4 * k + (t >> 30)));
                continue;
            }
        }
        uint32_t t = target;
        // The bytes of a full target start at 80, clear of the short record's 0 to 23, so the
        // first byte tells the two kinds apart.
        for (int k = 0; k < 16; ++k, t <<= 2) nearRecords.push_back(uint8_t(80 + 8 * k + (t >> 30)));
    }
}

void decodeBranches(std::span<uint8_t> buffer, const std::vector<DecodedBranchSite>& sites,
                    const std::vector<int32_t>& unitStarts, ExeStreamCursors& streams) {
    ExeStreamCursor& shortCodes = streams[exeShortBranchCodes];
    ExeStreamCursor& shortOffsets = streams[exeShortBranchOffsets];
    ExeStreamCursor& nearRecords = streams[exeNearTargets];
    ExeStreamCursor& nearCodes = streams[exeNearBranchCodes];
    RecentTargets recent;

    auto unitAt = [&](int64_t index) -> uint32_t {
        // A damaged stream can name a unit before the first or after the last, which must not
        // become an index.
        if (index < 0 || index >= int64_t(unitStarts.size())) raiseDamagedExeStreams();
        return uint32_t(unitStarts[size_t(index)]);
    };

    for (const DecodedBranchSite& site : sites) {
        const uint32_t next = uint32_t(site.position + site.width);
        uint32_t target;
        if (site.width == 1) {
            const uint8_t code = shortCodes.next();
            if (code == 31 || code == 32) {
                target = recent.at(32 - code);
            } else if (code == shortExplicit) {
                target = next + uint32_t(int32_t(int8_t(uint8_t(shortOffsets.next() - 32))));
            } else {
                // The signed byte undoes the shift by 32: code 35 is 3 units ahead, code 30 is 2
                // units back. nextUnit has to be the ordinal that ordinalAfter gave the encoder.
                target = unitAt(site.nextUnit + int8_t(uint8_t(code - 32)));
            }
        } else {
            const uint8_t code = nearCodes.next();
            if (code >= nearFirstIndex && code < nearFirstIndex + RecentTargets::size) {
                target = recent.at(code - nearFirstIndex);
            } else if (code == nearFirstIndex + RecentTargets::size) {
                const uint8_t first = nearRecords.next();
                if (first < 80) {
                    uint32_t t = first & 3;
                    for (int k = 1; k < 6; ++k) t = (t << 2) | (nearRecords.next() & 3);
                    const int64_t units = t >> 1;
                    target = unitAt((t & 1) ? site.nextUnit - units : site.nextUnit + units);
                } else {
                    target = first & 3;
                    for (int k = 1; k < 16; ++k) target = (target << 2) | (nearRecords.next() & 3);
                }
            } else {
                raiseDamagedExeStreams();
            }
        }
        // Unsigned wrap-around gives backward branches their two's complement offset, of which the
        // low bytes are stored first: target 10 with next at 15 becomes FB in one byte.
        const uint32_t offset = target - next;
        uint8_t* out = buffer.data() + site.position;
        for (int k = 0; k < site.width; ++k) out[k] = uint8_t(offset >> (8 * k));
        // Done for every site, even when the target came from the list, because the encoder moves
        // it to the front too.
        recent.moveToFront(recent.find(target), target);
    }
}
