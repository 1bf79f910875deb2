/*
 * Escapes capitals and spaces out punctuation, and undoes both, on whole byte vectors. The two
 * directions must be given the same tables and run-end byte, or the text does not come back. The
 * decoder also needs the original length, since the coded bytes do not carry it.
 */
#include "codecs/text_caps.h"

#include <array>

#include "base/error.h"
#include "base/program_kind.h"

namespace {

constexpr uint8_t singleCapital = 'A';
constexpr uint8_t capitalRun = 'B';

constexpr std::array<uint8_t, 256> punctuation = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t c : {'.', '-', ':', ';', '?', '!', ',', '}', ')', ']', '\'', '"', '\r', '\n'})
        t[c] = 1;
    return t;
}();

[[noreturn]] void damaged() { raiseError("damaged text stream: capitals stage"); }

}  // namespace

uint8_t capsRunEnd() { return isOrvikExp() ? 'C' : '@'; }

bool isCapsPunctuation(uint8_t b) { return punctuation[b] != 0; }

std::vector<uint8_t> encodeCaps(std::span<const uint8_t> text, const CodePageTables& tables,
                                uint8_t runEnd) {
    std::vector<uint8_t> out;
    // Only an estimate: text dense in punctuation or single capitals can double, and the vector
    // then grows.
    out.reserve(text.size() + text.size() / 8 + 16);
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint8_t b = text[i];
        if (punctuation[b]) {
            out.push_back(' ');
            out.push_back(b);
            ++i;
            continue;
        }
        // Length of the run of capitals at i. "OK" gives r = 2 and becomes B, o, k, runEnd.
        size_t r = 0;
        while (i + r < n && tables.isUpper[text[i + r]]) ++r;
        if (r == 0) {
            out.push_back(b);
            ++i;
        } else if (r == 1) {
            out.push_back(singleCapital);
            out.push_back(tables.toLower[b]);
            ++i;
        } else {
            out.push_back(capitalRun);
            for (size_t k = 0; k < r; ++k) out.push_back(tables.toLower[text[i + k]]);
            out.push_back(runEnd);
            i += r;
        }
    }
    return out;
}

std::vector<uint8_t> decodeCaps(std::span<const uint8_t> caps, size_t textLength,
                                const CodePageTables& tables, uint8_t runEnd) {
    std::vector<uint8_t> out(textLength);
    size_t n = caps.size();
    size_t w = 0;
    size_t j = 0;
    while (w < textLength) {
        if (j >= n) damaged();
        uint8_t b = caps[j++];
        if (punctuation[b]) {
            // Takes the place of the space the encoder put in front of it.
            if (w == 0) damaged();
            // w stays put, as the space already took this byte's place.
            out[w - 1] = b;
        } else if (b == singleCapital) {
            if (j >= n) damaged();
            out[w++] = tables.toUpper[caps[j++]];
        } else if (b == capitalRun) {
            for (;;) {
                // The closing byte is tested before the length, because a run that ends the text
                // still has its runEnd to read when w equals textLength.
                if (j >= n) damaged();
                uint8_t c = caps[j++];
                if (c == runEnd) break;
                if (w >= textLength) damaged();
                out[w++] = tables.toUpper[c];
            }
        } else {
            out[w++] = b;
        }
    }
    // A text that ends in punctuation stops on the space before it.
    if (w > 0 && out[w - 1] == ' ' && j < n && punctuation[caps[j]]) out[w - 1] = caps[j];
    return out;
}
