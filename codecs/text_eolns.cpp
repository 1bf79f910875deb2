/*
 * Decides whether a text's line ends are worth coding apart, turns them into spaces with one flag
 * per space, and puts them back. detectEolnMode picks the mode, and replaceEolns and restoreEolns
 * must both be given that same mode. The flags follow the order of the spaces in the replaced
 * text.
 */
#include "codecs/text_eolns.h"

#include "base/error.h"

namespace {

constexpr uint8_t cr = 13;
constexpr uint8_t lf = 10;

struct EolnCounts {
    uint64_t crlf = 0;
    uint64_t cr = 0;
    uint64_t lf = 0;
    uint64_t spaces = 0;
    uint64_t indentedLines = 0;  // line ends followed by a space or a tab
};

EolnCounts countEolns(std::span<const uint8_t> s) {
    EolnCounts n;
    size_t size = s.size();
    auto noteIndent = [&](size_t next) {
        uint8_t b = next < size ? s[next] : 0;
        if (b == ' ' || b == '\t') ++n.indentedLines;
    };
    // Stops one byte early so that s[i + 1] exists; a lone CR or LF as the last byte is thus not
    // counted.
    for (size_t i = 0; i + 1 < size;) {
        uint8_t b = s[i];
        if (b == cr && s[i + 1] == lf) {
            ++n.crlf;
            noteIndent(i + 2);
            i += 2;
            continue;
        }
        if (b == cr) {
            ++n.cr;
            noteIndent(i + 1);
        } else if (b == lf) {
            ++n.lf;
            noteIndent(i + 1);
        } else if (b == ' ') {
            ++n.spaces;
        }
        ++i;
    }
    return n;
}

}  // namespace

EolnMode detectEolnMode(std::span<const uint8_t> text, bool eolnCoderOn) {
    EolnCounts n = countEolns(text);
    EolnMode mode;
    uint64_t f;
    // CR LF must beat both others outright; on a tie with LF, the LF branch is tried next.
    if (n.crlf > n.lf && n.crlf > n.cr) {
        mode = EolnMode::CrLf;
        f = n.crlf;
    } else if (n.lf >= n.cr) {
        mode = EolnMode::Lf;
        f = n.lf;
    } else {
        mode = EolnMode::Cr;
        f = n.cr;
    }
    uint64_t total = n.crlf + n.cr + n.lf;
    // With f = 100 the mode stays on for at most 66 indented lines, at least 375 spaces and at
    // most 25 line ends of other kinds. Without f > 0, a text with no line ends could pass the
    // other tests.
    bool on = eolnCoderOn && text.size() >= 1000 && 3 * n.indentedLines <= 2 * f && f > 0 &&
              4 * n.spaces >= 15 * f && f >= 4 * (total - f);
    return on ? mode : EolnMode::Off;
}

size_t replaceEolns(std::vector<uint8_t>& text, EolnMode mode, std::vector<uint8_t>& flags) {
    size_t n = text.size();
    text.push_back(0);  // lets the CR LF test look one byte past the end
    flags.clear();
    size_t w = 0;
    // Works in place: w never passes i, so only bytes already read are overwritten. In CrLf mode
    // "a b", CR, LF becomes "a b " with flags 0, 1, and a lone CR or LF stays an ordinary byte.
    for (size_t i = 0; i < n;) {
        uint8_t b = text[i];
        size_t eolnLength = 0;
        if (mode == EolnMode::CrLf) eolnLength = (b == cr && text[i + 1] == lf) ? 2 : 0;
        else if (mode == EolnMode::Cr) eolnLength = b == cr ? 1 : 0;
        else if (mode == EolnMode::Lf) eolnLength = b == lf ? 1 : 0;
        if (eolnLength > 0) {
            text[w++] = ' ';
            flags.push_back(1);
            i += eolnLength;
        } else {
            text[w++] = b;
            if (b == ' ') flags.push_back(0);
            ++i;
        }
    }
    // Also drops the zero added above, as w is at most n.
    text.resize(w);
    return w;
}

std::vector<uint8_t> restoreEolns(std::span<const uint8_t> spaced, std::span<const uint8_t> flags,
                                  EolnMode mode, size_t textLength) {
    std::vector<uint8_t> out(textLength);
    size_t w = 0;
    size_t flag = 0;
    for (size_t j = 0; w < textLength; ++j) {
        if (j >= spaced.size()) raiseError("damaged text stream: line ends run out");
        uint8_t b = spaced[j];
        if (b != ' ') {
            out[w++] = b;
            continue;
        }
        if (flag >= flags.size()) raiseError("damaged text stream: line-end flags run out");
        if (flags[flag++] == 0) {
            out[w++] = ' ';
        } else if (mode == EolnMode::CrLf) {
            // The loop condition promises room for one byte only, and this line end needs two.
            if (w + 2 > textLength) raiseError("damaged text stream: line end past the text");
            out[w++] = cr;
            out[w++] = lf;
        } else {
            out[w++] = mode == EolnMode::Cr ? cr : lf;
        }
    }
    return out;
}
