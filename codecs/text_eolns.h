#pragma once
// Line-end stage of the text transform: line ends of the text's dominant kind become
// spaces, and one flag per space remembers which spaces were line ends.
#include <cstdint>

#include "base/error.h"
#include "codecs/text_byte_access.h"

// Stored as TextHeader.eolnMode.
enum class EolnMode : uint8_t { Cr = 0, Lf = 1, CrLf = 2, Off = 3 };

// The dominant line-end kind when line ends act as word separators, Off otherwise (also
// when the coder is switched off or the text is under 1,000 bytes).
template <class Source>
EolnMode detectEolnMode(const Source& text, bool eolnCoderOn);

// Every line end of `mode` becomes a space. flags receives one entry per space of the
// result, 1 where it replaced a line end.
template <class Source, class Sink>
void replaceEolns(const Source& text, EolnMode mode, Sink& out, FlagList& flags);

// Inverse of replaceEolns: each space of `spaced` takes the next flag, and a 1 brings back
// the line end. Writes exactly textLength bytes; raises an error when the input or the
// flags run out first (damaged stream).
template <class Source, class Sink>
void restoreEolns(const Source& spaced, const FlagList& flags, EolnMode mode, size_t textLength,
                  Sink& out);

namespace text_eolns_detail {

constexpr uint8_t cr = 13;
constexpr uint8_t lf = 10;

// Length of the line end of `mode` at i, 0 when there is none.
template <class Source>
size_t eolnAt(const Source& s, size_t i, EolnMode mode) {
    uint8_t b = s.at(i);
    switch (mode) {
    case EolnMode::CrLf: return b == cr && s.at(i + 1) == lf ? 2 : 0;
    case EolnMode::Cr: return b == cr ? 1 : 0;
    case EolnMode::Lf: return b == lf ? 1 : 0;
    default: return 0;
    }
}

}  // namespace text_eolns_detail

template <class Source>
EolnMode detectEolnMode(const Source& s, bool eolnCoderOn) {
    using namespace text_eolns_detail;
    uint64_t crlf = 0, lone_cr = 0, lone_lf = 0, spaces = 0, indented = 0;
    size_t size = s.size();
    auto noteIndent = [&](size_t next) {
        uint8_t b = s.at(next);
        if (b == ' ' || b == '\t') ++indented;
    };
    for (size_t i = 0; i + 1 < size;) {
        uint8_t b = s.at(i);
        if (b == cr && s.at(i + 1) == lf) {
            ++crlf;
            noteIndent(i + 2);
            i += 2;
            continue;
        }
        if (b == cr) {
            ++lone_cr;
            noteIndent(i + 1);
        } else if (b == lf) {
            ++lone_lf;
            noteIndent(i + 1);
        } else if (b == ' ') {
            ++spaces;
        }
        ++i;
    }
    EolnMode mode;
    uint64_t f;
    if (crlf > lone_lf && crlf > lone_cr) {
        mode = EolnMode::CrLf;
        f = crlf;
    } else if (lone_lf >= lone_cr) {
        mode = EolnMode::Lf;
        f = lone_lf;
    } else {
        mode = EolnMode::Cr;
        f = lone_cr;
    }
    uint64_t total = crlf + lone_cr + lone_lf;
    bool on = eolnCoderOn && size >= 1000 && 3 * indented <= 2 * f && f > 0 && 4 * spaces >= 15 * f &&
              f >= 4 * (total - f);
    return on ? mode : EolnMode::Off;
}

template <class Source, class Sink>
void replaceEolns(const Source& text, EolnMode mode, Sink& out, FlagList& flags) {
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t eoln = text_eolns_detail::eolnAt(text, i, mode);
        if (eoln > 0) {
            out.push(' ');
            flags.push(1);
            i += eoln;
        } else {
            uint8_t b = text.at(i);
            out.push(b);
            if (b == ' ') flags.push(0);
            ++i;
        }
    }
}

template <class Source, class Sink>
void restoreEolns(const Source& spaced, const FlagList& flags, EolnMode mode, size_t textLength,
                  Sink& out) {
    using namespace text_eolns_detail;
    size_t w = 0;
    size_t flag = 0;
    for (size_t j = 0; w < textLength; ++j) {
        if (j >= spaced.size()) raiseError("damaged text stream: line ends run out");
        uint8_t b = spaced.at(j);
        if (b != ' ') {
            out.push(b);
            ++w;
            continue;
        }
        if (flag >= flags.size()) raiseError("damaged text stream: line-end flags run out");
        if (flags[flag++] == 0) {
            out.push(' ');
            ++w;
        } else if (mode == EolnMode::CrLf) {
            if (w + 2 > textLength) raiseError("damaged text stream: line end past the text");
            out.push(cr);
            out.push(lf);
            w += 2;
        } else {
            out.push(mode == EolnMode::Cr ? cr : lf);
            ++w;
        }
    }
}
