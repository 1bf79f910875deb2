/*
 * Turns dash arguments into edits of Settings and leaves the plain arguments packed in argv.
 * parseSwitches hands each switch, without its dash, to applySwitch, which tries the letters both
 * programs share before those of the running program. Apart from the two digits of p, numbers come
 * from readSwitchNumber, pass through clipSetting with the setting's range and are then narrowed
 * to the field's type. The switches edit one Settings object in command-line order, so a repeated
 * number switch replaces the earlier value, while exclusions add up.
 */
#include "app/switch_parser.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include "app/worker_count.h"
#include "base/error.h"
#include "base/program_kind.h"
#include "fs/mask_list.h"
#include "fs/native_names.h"

namespace {

// The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
// char above 127 can be.
int lowerLetter(char c) { return std::tolower(static_cast<unsigned char>(c)); }

[[noreturn]] void unknownSwitch() { raiseError("Unknown switch"); }

void appendExclusion(Settings& target, const char* value) {
    // After '@' the rest names a list file whose masks are added; otherwise the value itself is
    // one mask.
    if (*value == '@')
        appendListFile(target.exclusions, value + 1);
    else
        target.exclusions.appendCopy(toStoredName(value).c_str());
}

// A switch that fills every entry of the codec table forces every content type's codec.
constexpr uint16_t allCodecEntries = 0x3FF;

// Sub-switches of t: ta<N>, ta-, te+, te-, tt+, tt-, tl, ts, td.
void applyTransformSwitch(Settings& target, const char* value) {
    switch (lowerLetter(value[0])) {
    case 'a':
        if (value[1] == '-') {
            disableAudioCodec(target.codecTable);
        } else {
            // Frame sizes are whole multiples of 32 samples, rounded up.
            int64_t rounded = (int64_t(readSwitchNumber(value + 1)) + 31) & ~int64_t(31);
            // The sum is 64-bit because a number saturated at INT_MAX rounds up to 2147483648,
            // which int cannot hold. Ordinary input just rounds: ta100 gives 131 with the low five
            // bits cleared, 128.
            int64_t bounded = rounded < INT_MIN ? INT_MIN : (rounded > INT_MAX ? INT_MAX : rounded);
            target.frameSize = clipSetting(target, int(bounded), 32, 4096, "frame size");
            // Just the audio entry's bit is set here, and ORed in, so entries forced by earlier
            // switches stay forced.
            target.forcedCodecEntries |= uint16_t(1u << unsigned(ContentType::Audio));
        }
        return;
    case 'e':
        // The sign is required: a bare te reads the terminating zero here and ends in
        // unknownSwitch.
        if (value[1] == '+') {
            applyExeTricksSwitch(target.codecTable, true);
            target.forcedCodecEntries = allCodecEntries;
        } else if (value[1] == '-') applyExeTricksSwitch(target.codecTable, false);
        else unknownSwitch();
        return;
    case 't':
        if (value[1] == '+') {
            applyTextTricksSwitch(target.codecTable, true);
            target.forcedCodecEntries = allCodecEntries;
        } else if (value[1] == '-') applyTextTricksSwitch(target.codecTable, false);
        else unknownSwitch();
        return;
    case 'l': target.eolnCoder = false; return;
    case 's': target.peSegmentation = false; return;
    case 'd': target.trialTransforms = false; return;
    default: unknownSwitch();
    }
}

void applyInterleave(Settings& target, const char* value) {
    int step = clipSetting(target, readSwitchNumber(value), 1, 65535, "interleave step");
    target.interleaveStep = uint16_t(step);
    applyInterleaveSwitch(target.codecTable, unsigned(step));
    // A step of 1 is stored and applied but forces no codec; a larger step does so for every
    // content type.
    if (step > 1) target.forcedCodecEntries = allCodecEntries;
}

// Switches both programs share; false when the letter is not one of them.
bool applyCommonSwitch(Settings& target, int letter, const char* value) {
    switch (letter) {
    case 'v': target.verbose = true; return true;
    case 'r': target.recurse = true; return true;
    case 'y': target.overwriteQuery.always = true; return true;
    case 'x': appendExclusion(target, value); return true;
    case 'i': applyInterleave(target, value); return true;
    case 't': applyTransformSwitch(target, value); return true;
    case 's':
        target.solid = true;
        // A bare s turns solid mode on and keeps the unit size already in target.
        if (value[0] != '\0')
            target.solidUnitMb = uint16_t(clipSetting(target, readSwitchNumber(value), 1, 2047, "solid unit size"));
        return true;
    case 'j':
        // The range starts at 1 because addWorkerCount takes a stored 0 to mean that no count was
        // set.
        target.workers = uint16_t(clipSetting(target, readSwitchNumber(value), 1, maxWorkers, "worker count"));
        return true;
    default: return false;
    }
}

void applyOrvikSwitch(Settings& target, int letter, const char* value) {
    switch (letter) {
    case 'm':
        target.memoryMb = uint16_t(clipSetting(target, readSwitchNumber(value), 1, 1024, "memory pool size"));
        return;
    case 'o':
        target.order = uint16_t(clipSetting(target, readSwitchNumber(value), 2, 256, "order"));
        return;
    default: unknownSwitch();
    }
}

void applyOrvikExpSwitch(Settings& target, int letter, const char* value) {
    switch (letter) {
    case 'w':
        target.windowLog = uint8_t(clipSetting(target, readSwitchNumber(value), 20, 24, "window size"));
        return;
    case 'd':
        target.scanDepth = uint8_t(clipSetting(target, readSwitchNumber(value), 0, 32, "scan depth"));
        return;
    case 'p': {
        // Two characters taken as digits without a check; a missing one reads as NUL.
        char typeChar = value[0];
        char presetChar = typeChar != '\0' ? value[1] : '\0';
        int type = clipSetting(target, typeChar - '0', 0, 4, "file type id");
        int preset = clipSetting(target, presetChar - '0', 0, 5, "preset id");
        // The range given for type keeps it usable as an index here. For example, p31 stores
        // preset 1 for type 3.
        target.presetForType[type] = uint8_t(preset);
        return;
    }
    default: unknownSwitch();
    }
}

}  // namespace

int readSwitchNumber(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Holding the value at INT_MAX + 1 stops long digit strings from overflowing and still
        // lets a minus sign reach INT_MIN. So 9999999999 ends as 2147483647 and -9999999999 as
        // -2147483648.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return int(value);
}

void applySwitch(Settings& target, const char* text) {
    int letter = lowerLetter(text[0]);
    // For an empty text value stays on the terminating zero instead of pointing past it.
    const char* value = text[0] != '\0' ? text + 1 : text;
    if (letter == '\0') unknownSwitch();
    // Shared letters win: a program's own switch that reused one of them would not be reached.
    if (applyCommonSwitch(target, letter, value)) return;
    if (isOrvikExp())
        applyOrvikExpSwitch(target, letter, value);
    else
        applyOrvikSwitch(target, letter, value);
}

int parseSwitches(Settings& target, int argc, char** argv) {
    int plain = 0;
    bool parsing = true;
    for (int i = 0; i < argc; ++i) {
        char* argument = argv[i];
        // argv[0] is kept even if it begins with a dash. A lone "-" is a switch with empty text,
        // which raises "Unknown switch".
        if (i > 0 && parsing && argument[0] == '-') {
            if (argument[1] == '-')
                parsing = false;
            else
                applySwitch(target, argument + 1);
            continue;
        }
        // Packing in place works because plain never exceeds i, so no unread argument is
        // overwritten. With orvik -v a x the array becomes orvik a x x and 3 is returned; slots
        // from the returned count on hold leftovers.
        argv[plain++] = argument;
    }
    return plain;
}
