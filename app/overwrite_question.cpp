/*
 * Asks at the terminal whether something may be replaced, mapping each key to an answer until one
 * fits, and stores a lasting answer in the query, so the caller must pass the same query again for
 * it to hold.
 */
#include "app/overwrite_question.h"

#include <cctype>
#include <cstdio>

#include "platform/console.h"

OverwriteAnswer answerForKey(int key) {
    if (key & platform::unicodeKey) {
        // The same Cyrillic letters typed on a UTF-8 terminal: Н н, Т т, Ф ф, М м.
        switch (key & ~platform::unicodeKey) {
        case 0x041D: case 0x043D: return OverwriteAnswer::Yes;
        case 0x0422: case 0x0442: return OverwriteAnswer::No;
        case 0x0424: case 0x0444: return OverwriteAnswer::Always;
        case 0x041C: case 0x043C: return OverwriteAnswer::Never;
        default: return OverwriteAnswer::Repeat;
        }
    }
    // Only ASCII codes go through tolower, so Y (0x59) becomes 0x79; higher codes stay as they
    // are, which is why the cases below list both the capital and the small Cyrillic byte.
    int code = (key >= 0 && key < 0x80) ? std::tolower(key) : key;
    switch (code) {
    case 0x79: case 0x8D: case 0xAD: return OverwriteAnswer::Yes;
    case 0x6E: case 0x92: case 0xE2: return OverwriteAnswer::No;
    case 0x61: case 0x94: case 0xE4: return OverwriteAnswer::Always;
    case 0x76: case 0x8C: case 0xAC: return OverwriteAnswer::Never;
    default: return OverwriteAnswer::Repeat;
    }
}

bool askOverwrite(OverwriteQuery& query) {
    if (query.always) return true;
    if (query.never) return false;
    for (;;) {
        std::printf("%s\n(y)es, (n)o, (a)lways, ne(v)er\n", query.question.c_str());
        std::fflush(stdout);
        switch (answerForKey(platform::readKeyNoEcho())) {
        case OverwriteAnswer::Yes: return true;
        case OverwriteAnswer::No: return false;
        case OverwriteAnswer::Always: query.always = true; return true;
        case OverwriteAnswer::Never: query.never = true; return false;
        // This break leaves only the switch, and the loop prints the question again.
        case OverwriteAnswer::Repeat: break;
        }
    }
}
