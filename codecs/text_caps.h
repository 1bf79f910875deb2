#pragma once
// Capitals stage of the text transform: capitals become small letters behind escape bytes
// ('A' before a single capital, 'B' ... runEnd around a run of them), and a space is put
// in front of every punctuation byte.
#include <array>
#include <cstdint>

#include "base/error.h"
#include "codecs/code_pages.h"
#include "codecs/text_byte_access.h"

// The byte that closes a run of capitals: '@' in orvik, 'C' in orvik-exp.
constexpr uint8_t orvikCapsRunEnd = '@';
constexpr uint8_t orvikExpCapsRunEnd = 'C';

constexpr uint8_t singleCapitalEscape = 'A';
constexpr uint8_t capitalRunEscape = 'B';

// . - : ; ? ! , } ) ] ' " CR LF
inline constexpr std::array<uint8_t, 256> capsPunctuation = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t c : {'.', '-', ':', ';', '?', '!', ',', '}', ')', ']', '\'', '"', '\r', '\n'})
        t[c] = 1;
    return t;
}();

template <class Source, class Sink>
void encodeCaps(const Source& text, const CodePageTables& tables, uint8_t runEnd, Sink& out);

// Rebuilds `textLength` bytes from the capitals-stage text. Raises an error when the input
// runs out or does not fit the target (damaged stream).
template <class Source, class Sink>
void decodeCaps(const Source& caps, size_t textLength, const CodePageTables& tables, uint8_t runEnd,
                Sink& out);

template <class Source, class Sink>
void encodeCaps(const Source& text, const CodePageTables& tables, uint8_t runEnd, Sink& out) {
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint8_t b = text.at(i);
        if (capsPunctuation[b]) {
            out.push(' ');
            out.push(b);
            ++i;
        } else if (!tables.isUpper[b]) {
            out.push(b);
            ++i;
        } else if (i + 1 >= n || !tables.isUpper[text.at(i + 1)]) {
            out.push(singleCapitalEscape);
            out.push(tables.toLower[b]);
            ++i;
        } else {
            out.push(capitalRunEscape);
            while (i < n && tables.isUpper[text.at(i)]) out.push(tables.toLower[text.at(i++)]);
            out.push(runEnd);
        }
    }
}

template <class Source, class Sink>
void decodeCaps(const Source& caps, size_t textLength, const CodePageTables& tables, uint8_t runEnd,
                Sink& out) {
    auto damaged = [] { raiseError("damaged text stream: capitals stage"); };
    size_t n = caps.size();
    size_t j = 0;
    // The last byte is held back: a punctuation byte takes the place of the space the
    // encoder put in front of it.
    size_t w = 0;
    bool holding = false;
    uint8_t held = 0;
    auto put = [&](uint8_t b) {
        if (holding) out.push(held);
        held = b;
        holding = true;
        ++w;
    };
    while (w < textLength) {
        if (j >= n) damaged();
        uint8_t b = caps.at(j++);
        if (capsPunctuation[b]) {
            if (!holding) damaged();
            held = b;
        } else if (b == singleCapitalEscape) {
            if (j >= n) damaged();
            put(tables.toUpper[caps.at(j++)]);
        } else if (b == capitalRunEscape) {
            for (;;) {
                if (j >= n) damaged();
                uint8_t c = caps.at(j++);
                if (c == runEnd) break;
                if (w >= textLength) damaged();
                put(tables.toUpper[c]);
            }
        } else {
            put(b);
        }
    }
    // A text that ends in punctuation stops on the space before it.
    if (holding && held == ' ' && j < n && capsPunctuation[caps.at(j)]) held = caps.at(j);
    if (holding) out.push(held);
}
