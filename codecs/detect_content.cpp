/*
 * Guesses the kind of a file from its first 256 KiB and leaves the answer in codecGroups[0],
 * codecParams and, for wave files, audioFormat. The tests run in a fixed order: executable marks,
 * wave header, English text, Russian text, nucleotides, interleaved records. The first that fits
 * sets the type and returns its message; if none fits, the message is empty and the type stays
 * Generic. A packer mark also edits the caller's codec table, so that effect outlasts the file.
 */
#include "codecs/detect_content.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/program_kind.h"
#include "codecs/detect_interleave.h"
#include "codecs/detect_pe_segments.h"
#include "codecs/detect_source.h"


namespace {

constexpr uint32_t sampleLimit = 262144;
constexpr uint32_t peLoadLimit = 16777216;
constexpr uint32_t packerScanLimit = 4096;

// Bytes 0 and 1 are not counted here, so the weights below score them -1 even in long runs.
bool isControl(uint8_t c) { return c >= 2 && c <= 8; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isBlank(uint8_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool spells(std::span<const uint8_t> b, size_t at, const char* text) {
    size_t len = std::strlen(text);
    return at + len <= b.size() && std::memcmp(b.data() + at, text, len) == 0;
}

unsigned le16(std::span<const uint8_t> b, size_t at) { return b[at] | unsigned(b[at + 1]) << 8; }

int32_t le32s(std::span<const uint8_t> b, size_t at) {
    return int32_t(b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

// Describes the whole file as one Generic segment at offset 0, the result that stands when no test
// fits. The code page bits become 0, which is CP1251.
void resetOutputs(uint32_t length, const DetectionSettings& settings) {
    CodecGroup& group = codecGroups[0];
    group = CodecGroup{};
    group.segmentCount = 1;
    group.segmentLength[0] = int32_t(length);
    group.codecId = uint8_t(ContentType::Generic);
    codecGroupCount = 1;
    codecParams = uint32_t(settings.interleaveStep) << 16;
}

void setType(ContentType type) { codecGroups[0].codecId = uint8_t(type); }

// Byte statistics of the sample for the two text scores.
struct TextScores {
    uint32_t histogram[256] = {};
    int english = 1;
    int russian = 1;
    bool controlRun = false;
};

int englishWeight(uint8_t c) {
    if (isBlank(c) || isDigit(c) || isLetter(c)) return 1;
    return c < 32 ? -1 : 0;
}

// Latin letters score 0 here, so mostly Latin text does not pass as Russian; blanks are tested
// first so that tab, CR and LF escape the -1.
int russianWeight(uint8_t c) {
    if (isBlank(c) || isDigit(c) || c > 128) return 1;
    return c < 32 ? -1 : 0;
}

// One pass of a score; a run of bytes 2..8 is counted instead of scored, and nine in a
// row set the control-run flag. The run counter carries from one pass to the next.
template <class Weight>
int scorePass(std::span<const uint8_t> b, Weight weight, unsigned& run, bool& controlRun) {
    // b[0] is not scored, since the loop looks back at b[i - 1]; the starting 1 stands in for it.
    int score = 1;
    for (size_t i = 1; i < b.size(); ++i) {
        uint8_t c = b[i];
        if (isControl(c) && isControl(b[i - 1])) {
            // The first byte of a run is still scored and resets the counter, so eight further
            // ones are needed: of nine bytes 05, the first scores -1 and the ninth brings run to
            // 8.
            if (++run == 8) controlRun = true;
            continue;
        }
        run = 0;
        score += weight(c);
    }
    return score;
}

// Compares how often the small letters а, е and о occur under each code page. KOI8-R must beat
// both others and CP866 must beat CP1251, so a tie of those two falls to CP1251, whose bits
// resetOutputs has already set.
std::string russianCodePage(const uint32_t* h) {
    uint32_t koi = h[193] + h[197] + h[207];
    uint32_t dos = h[160] + h[165] + h[174];
    uint32_t win = h[224] + h[229] + h[238];
    if (koi > dos && koi > win) {
        codecParams = (codecParams & ~(3u << 14)) | (2u << 14);
        return "russian KOI-8R text file detected\n";
    }
    if (dos > win) {
        codecParams = (codecParams & ~(3u << 14)) | (1u << 14);
        return "russian CP866 text file detected\n";
    }
    return "russian CP1251 text file detected\n";
}

std::string waveMessage(const AudioFormat& format) {
    std::string channels = format.channels == 1   ? "mono"
                           : format.channels == 2 ? "stereo"
                                                  : std::to_string(format.channels) + " channels";
    return std::to_string(format.bitsPerSample) + " bits " + channels + " pcm wave file detected\n";
}

// The RIFF chunk walk over the first n bytes of head; head may hold a few bytes more, which
// a format chunk at the very end of the sample reads.
bool readWaveFormatAt(std::span<const uint8_t> head, int64_t n, AudioFormat& format);

}  // namespace

std::string detectFrom(const DetectionSource& source, const DetectionSettings& settings,
                       CodecTable& table) {
    const uint32_t length = source.length();
    resetOutputs(length, settings);
    // The header tests rely on this minimum: they read bytes 18, 19, 60 and 61 without further
    // checks.
    if (length < 64) return "";
    const uint32_t n = std::min(length, sampleLimit);
    // A few bytes past the sample for a wave format chunk that ends the sample.
    const std::vector<uint8_t> head = source.read(0, n + 24);
    const std::span<const uint8_t> b(head.data(), n);
    std::string prefix;

    if (b[0] == 'M' && b[1] == 'Z') {
        if (scanPackerSignature(b, table)) prefix = "compressed ";
        // Holds for the PE and LX/LE returns below; a file with neither mark is changed to
        // Executable16 further down.
        setType(ContentType::Executable32);
        const unsigned g = le16(b, 60);
        if (g + 4 < n && spells(b, g, "PE") && b[g + 2] == 0 && b[g + 3] == 0) {
            if (settings.peSegmentation) {
                std::span<const uint8_t> whole = source.inMemory();
                // Uses the file's bytes in place when the source has all of them in memory.
                // Otherwise they are read into a buffer, outside orvik-exp at most the first 16
                // MiB, while the full length is still passed on.
                if (isOrvikExp() && whole.size() == length) {
                    segmentPeImage(whole, length);
                } else {
                    uint32_t load = isOrvikExp() ? length : std::min(length, peLoadLimit);
                    segmentPeImage(source.read(0, load), length);
                }
            }
            return prefix + "Win32 PE executable file detected\n";
        }
        if (g + 2 < n && b[g] == 'L' && (b[g + 1] == 'X' || b[g + 1] == 'E'))
            return prefix + "LX/LE 32-bit executable file detected\n";
        setType(ContentType::Executable16);
        return prefix + "16-bit executable file detected\n";
    }

    if (b[0] == 127 && spells(b, 1, "ELF") && b[18] == 3 && b[19] == 0) {
        setType(ContentType::Executable32);
        if (scanPackerSignature(b, table)) prefix = "compressed ";
        return prefix + "ELF 32-bit x86 executable file detected\n";
    }

    // Filled locally first, so a header that is refused leaves audioFormat as it was.
    AudioFormat format;
    if (readWaveFormatAt(head, n, format)) {
        audioFormat = format;
        setType(ContentType::Audio);
        return waveMessage(format);
    }

    TextScores scores;
    // Starts at 1 to cover the same bytes as scorePass.
    for (size_t i = 1; i < n; ++i) ++scores.histogram[b[i]];
    const uint32_t* h = scores.histogram;
    unsigned run = 0;
    scores.english = scorePass(b, englishWeight, run, scores.controlRun);
    const uint32_t separators = h[32] + h[13] + h[10];
    // For n = 1000 a text needs a score above 600 and more than 20 spaces, CRs and LFs.
    const int textLimit = int((60 * n) / 100);
    const bool enoughSeparators = separators > n / 50;
    // Evaluated at the call, so the Russian branch also sees a control run found by the second
    // pass.
    auto textType = [&] { return scores.controlRun ? ContentType::TextNoTricks : ContentType::Text; };
    if (scores.english > textLimit && enoughSeparators) {
        setType(textType());
        return "english text file detected\n";
    }
    scores.russian = scorePass(b, russianWeight, run, scores.controlRun);
    if (scores.russian > textLimit && enoughSeparators) {
        setType(textType());
        return russianCodePage(h);
    }

    // Sequence files get this far because they have few separators: with 60 bases and one LF per
    // line, about 1 byte in 61 is a separator, below the 1 in 50 text needs, while about 98% are
    // nucleotides, above the 90% asked here.
    uint32_t nucleotides = 0;
    for (uint8_t c : {'A', 'C', 'G', 'T', 'a', 'c', 'g', 't'}) nucleotides += h[c];
    if (nucleotides > (9 * n) / 10) {
        setType(ContentType::Dna);
        return "DNA/RNA file detected\n";
    }

    // With a step given on the command line the test is not made at all.
    if (settings.interleaveStep != 0) return "";
    const unsigned step = findInterleaveStep(b);
    // orvik takes only step 3 or steps from 64 up; orvik-exp takes any step from 2.
    const bool stepTaken = isOrvikExp() ? step >= 2 : (step == 3 || step >= 64);
    if (stepTaken && looksInterleaved(b, step)) {
        setType(ContentType::Interleaved);
        // Replaces the step in the high half and keeps the low half with the code page bits.
        codecParams = (codecParams & 0xFFFF) | (step << 16);
        return "interleaved (step " + std::to_string(step) + ") data file detected\n";
    }
    return "";
}

namespace {

bool readWaveFormatAt(std::span<const uint8_t> b, int64_t n, AudioFormat& format) {
    if (n < 12 || !spells(b, 0, "RIFF") || !spells(b, 8, "WAVE")) return false;
    // A chunk may start only below n - 8, so its 8-byte header lies inside the sample.
    const int64_t limit = n - 8;
    if (limit <= 12) return false;
    int64_t p = 12;
    for (;;) {
        const int64_t s = le32s(b, p + 4);
        // A positive size makes p grow on every round, which ends the walk; zero would repeat the
        // same chunk for ever.
        if (s <= 0) return false;
        // With s = 16 and p + 16 < n the bits field can end at p + 23, up to 6 bytes past n.
        // detectFrom reads 24 extra bytes for this, and at() gives 0 beyond the buffer. In the
        // usual header p is 12, so channels are at 22 and bits at 34.
        if (spells(b, p, "fmt ") && s > 15 && p + s < n) {
            auto at = [&](int64_t k) -> unsigned { return size_t(k) < b.size() ? b[k] : 0; };
            if (at(p + 8) != 1 || at(p + 9) != 0) return false;
            const unsigned channels = at(p + 10) + 256 * at(p + 11);
            const unsigned bits = at(p + 22) + 256 * at(p + 23);
            if (channels < 1 || channels > 31 || (bits != 8 && bits != 16)) return false;
            format.channels = int(channels);
            format.bitsPerSample = int(bits);
            format.bytesPerSample = bits == 8 ? 1 : 2;
            format.wideSamples = bits == 8 ? 0 : 1;
            return true;
        }
        p += 8 + s;
        if (p >= limit) return false;
    }
}

}  // namespace

bool readWaveFormat(std::span<const uint8_t> sample, AudioFormat& format) {
    return readWaveFormatAt(sample, int64_t(sample.size()), format);
}

bool scanPackerSignature(std::span<const uint8_t> b, CodecTable& table) {
    static const char* const marks[] = {"PKLI", "WWP ", "LZ91", "Peti", "aspa", "PEPA", "UPX!"};
    const size_t m = std::min<size_t>(b.size(), packerScanLimit);
    // Keeps the unsigned subtractions below from reaching zero or wrapping. For a 4096-byte head,
    // orvik-exp compares at 0..4092 and orvik at 0..4091, so no comparison reads past the head.
    if (m <= 4) return false;
    // orvik leaves out the window that ends in the last byte of the scanned head.
    const size_t windows = isOrvikExp() ? m - 3 : m - 4;
    for (size_t i = 0; i < windows; ++i)
        for (const char* mark : marks)
            if (std::memcmp(b.data() + i, mark, 4) == 0) {
                markPackedExecutables(table);
                return true;
            }
    return false;
}

std::string detectContent(PagedStore& store, uint32_t length, const DetectionSettings& options,
                          CodecTable& table) {
    return detectFrom(PagedDetectionSource(store, length), options, table);
}

std::string detectContentInMemory(std::span<const uint8_t> file,
                                  const DetectionSettings& options, CodecTable& table) {
    return detectFrom(MemoryDetectionSource(file), options, table);
}
