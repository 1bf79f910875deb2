#include "fs/wildcard_matcher.h"

#include "fs/lower_case_table.h"

unsigned char WildcardMatcher::fold(char c) const {
    return caseSensitive ? static_cast<unsigned char>(c) : foldCase(c);
}

// A set at p1 (just after its '[') against the name character *s, which is not NUL.
// Returns -1 when the set has no closing ']', 0 when it rejects the character, 1 when it
// accepts it; then *after is the pattern position past the ']'.
int WildcardMatcher::matchSet(const char* p1, const char* s, const char** after) const {
    bool negated = *p1 == '!' || *p1 == '^';
    const char* list = negated ? p1 + 1 : p1;

    const char* close = list;
    while (*close && *close != ']') {
        if (*close == escape && *++close == '\0') break;
        ++close;
    }
    if (*close != ']') return -1;
    *after = close + 1;

    unsigned char nameChar = fold(*s);
    const char* rangeStart = nullptr;
    // A leading '-' is an ordinary member, as if escaped.
    bool escaped = *list == '-';
    for (const char* q = list; q < close; ++q) {
        char ch = *q;
        if (!escaped && ch == escape) {
            escaped = true;
        } else if (!escaped && ch == '-') {
            rangeStart = q - 1;
        } else {
            if (q + 1 == close || q[1] != '-') {
                int low = static_cast<unsigned char>(rangeStart ? *rangeStart : ch);
                int high = static_cast<unsigned char>(ch);
                // Folding is not monotonic, so every byte of the range is folded on its own.
                for (int x = low; x <= high; ++x)
                    if (fold(static_cast<char>(x)) == nameChar) return negated ? 0 : 1;
            }
            rangeStart = nullptr;
            escaped = false;
        }
    }
    return negated ? 1 : 0;
}

int WildcardMatcher::match(const char* p, const char* s) const {
    // Steps that consume one pattern item and one name character loop here; only a run
    // recurses, once per start position it tries.
    for (;;) {
        char c = *p;
        const char* p1 = p + 1;
        if (c == '\0') return *s == '\0' ? Match : NoMatch;
        if (c == anyChar) {
            if (*s == '\0') return NoMatch;
        } else if (c == anyRun) {
            // A run of several '*' acts as one, except that it needs a character to start
            // on: every '*' after the first would be entered at the same start, and a run
            // with nothing left to start on fails with the cut result. Taking them as one
            // keeps the recursion as deep as the name, not as the mask.
            if (*p1 == anyRun) {
                while (*p1 == anyRun) ++p1;
                if (*s == '\0') return NoMatchAnyLaterStart;
            }
            if (*p1 == '\0') return Match;
            for (const char* t = s; *t; ++t)
                if (int r = match(p1, t)) return r;
            return NoMatchAnyLaterStart;
        } else if (c == '[') {
            if (*s == '\0') return NoMatch;
            const char* after = nullptr;
            if (matchSet(p1, s, &after) != 1) return NoMatch;
            p1 = after;
        } else {
            if (c == escape) {
                c = *p1++;
                if (c == '\0') return NoMatch;
            }
            if (*s == '\0' || fold(c) != fold(*s)) return NoMatch;
        }
        p = p1;
        ++s;
    }
}
