/*
 * Prints an archive's entries as a table: a heading, a row for each entry the selection accepts,
 * then a totals line. A single pass over the entries formats each row through small helpers for
 * the date, the shortened name and the bits per byte, and adds to the running sums that the last
 * line needs. The program kind, read once at the start, decides whether the ratio appears, so
 * heading, rows and totals agree on their columns.
 */
#include "app/list_operation.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "app/settings.h"
#include "base/program_kind.h"
#include "fs/name_selection.h"
#include "fs/native_names.h"

namespace {

constexpr int nameColumnWidth = 20;

struct CalendarTime {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
};

// A FILETIME in local calendar fields; all zero for a time the calendar cannot show.
CalendarTime localCalendarTime(uint64_t fileTime) {
    constexpr int64_t unixEpochAsFileTime = 116444736000000000;
    constexpr int64_t ticksPerSecond = 10000000;
    CalendarTime result;
    // A value above INT64_MAX would turn negative in the cast below, so it returns the zero
    // fields, which a row prints as 00-00-00 00:00.
    if (fileTime > static_cast<uint64_t>(INT64_MAX)) return result;
    int64_t ticks = static_cast<int64_t>(fileTime) - unixEpochAsFileTime;
    // Division truncates toward zero, so a time before 1970 with a fraction of a second needs one
    // less: -1 tick gives 0 - 1 = -1 second, while -10000000 ticks divide evenly and stay at -1.
    int64_t seconds = ticks / ticksPerSecond - (ticks % ticksPerSecond < 0 ? 1 : 0);
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (localtime_r(&when, &fields) == nullptr) return result;
    result.day = fields.tm_mday;
    result.month = fields.tm_mon + 1;
    result.year = (fields.tm_year + 1900) % 100;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    return result;
}

// The part after the last `\`; when longer than the column, two dots and its last 18 bytes.
std::string shortName(const char* name) {
    const char* last = std::strrchr(name, '\\');
    std::string tail = toDisplayName(last != nullptr ? last + 1 : name);
    // A 25-byte tail keeps its bytes from offset 7 on, 18 of them, and with the dots fills the
    // column at exactly 20.
    if (tail.size() > nameColumnWidth) tail = ".." + tail.substr(tail.size() - (nameColumnWidth - 2));
    return tail;
}

// Bits per byte; an entry without bytes (a directory, an empty file) shows 0.
double bitsPerByte(uint64_t packed, uint64_t size) {
    return size == 0 ? 0.0 : static_cast<double>(packed) * 8.0 / static_cast<double>(size);
}

}  // namespace

void listArchive(ArchiveFile& archive, const NameSelection& selection, std::FILE* out) {
    const bool withRatio = !isOrvikExp();
    std::fprintf(out,
                 withRatio ? "\nArchive %s\n\nFile name                  Size     Packed   BPB     Date  Time  Attr    CRC32\n"
                           : "\nArchive %s\n\nFile name                  Size     Packed     Date  Time  Attr    CRC32\n",
                 archive.name.c_str());
    const std::string rule(79, '-');
    std::fprintf(out, "%s\n", rule.c_str());

    long long rows = 0;
    uint64_t totalSize = 0, totalPacked = 0;
    float ratioSum = 0.0f;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& entry = archive.entry(i);
        if (!selection.selects(entry.name, settings.exclusions)) continue;

        std::string column;
        // In view mode column stays empty, and the row's %-20s pads it to 20 blanks so the numbers
        // keep their place.
        if (settings.viewMode)
            std::fprintf(out, "%s\n", toDisplayName(entry.name).c_str());
        else
            column = shortName(entry.name);
        CalendarTime time = localCalendarTime(entry.isDirectory() ? entry.creationTime : entry.lastWriteTime);
        double ratio = bitsPerByte(entry.packedSize, entry.size);
        // Attributes 0x21, for instance, come out as .A.R. in the row below.
        auto letter = [&entry](uint32_t bit, char shown) { return (entry.attributes & bit) != 0 ? shown : '.'; };

        std::fprintf(out, "%-20s %10lld %10lld ", column.c_str(), static_cast<long long>(entry.size),
                     static_cast<long long>(entry.packedSize));
        if (withRatio) std::fprintf(out, "%2.3f ", ratio);
        // A member of a solid unit is marked; its packed size is its share of the unit.
        std::fprintf(out, "%02d-%02d-%02d %02d:%02d %c%c%c%c%c %08X%s\n", time.day, time.month, time.year, time.hour,
                     time.minute, letter(0x10, 'D'), letter(0x20, 'A'), letter(0x02, 'H'), letter(0x01, 'R'),
                     letter(0x04, 'S'), static_cast<unsigned>(entry.crc32), entry.isSolid() ? " solid" : "");

        totalSize += entry.size;
        totalPacked += entry.packedSize;
        ++rows;
        ratioSum += static_cast<float>(ratio);
    }

    // No newline here, because both totals formats begin with one.
    std::fprintf(out, "%s", rule.c_str());
    if (withRatio) {
        // The mean runs over every entry of the archive, listed or not.
        float mean = archive.entryCount() > 0 ? ratioSum / static_cast<float>(archive.entryCount()) : 0.0f;
        // The two ratios differ in weighting: in an archive of just two listed members, 1000 bytes
        // packed to 500 and 3000 to 750, the mean is (4 + 2) / 2 = 3.000, while the totals give
        // 1250 * 8 / 4000 = 2.500.
        std::fprintf(out, "\n%10lld file(s)   %10lld %10lld %2.3f/%2.3f\n", rows, static_cast<long long>(totalSize),
                     static_cast<long long>(totalPacked), static_cast<double>(mean), bitsPerByte(totalPacked, totalSize));
    } else {
        std::fprintf(out, "\n%10lld file(s)   %10lld %10lld\n", rows, static_cast<long long>(totalSize),
                     static_cast<long long>(totalPacked));
    }
}
