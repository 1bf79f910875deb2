#pragma once
// The mask language: '?' one character, '*' any run (both cross the backslash), sets in
// brackets with ranges and '!'/'^' negation, and '/' escaping the next character. A mask
// must consume the whole name.

class WildcardMatcher {
public:
    enum Result { NoMatch = 0, Match = 1, NoMatchAnyLaterStart = 2 };

    WildcardMatcher(const char* pattern, bool caseSensitive)
        : caseSensitive(caseSensitive), pattern(pattern) {}

    // Match of the pattern from p against the name from s. NoMatchAnyLaterStart tells an
    // enclosing run that no later start position can succeed either.
    int match(const char* p, const char* s) const;
    bool matches(const char* name) const { return match(pattern, name) == Match; }

    bool caseSensitive;
    char anyChar = '?';
    char anyRun = '*';
    char escape = '/';
    const char* pattern;

private:
    unsigned char fold(char c) const;
    int matchSet(const char* p1, const char* s, const char** after) const;
};
