#pragma once
// The process-wide switch values. The entry function resets them, the switch parser and
// the command letter fill them, and every other subsystem reads them; extraction also
// overwrites the engine fields from each block it decodes.
#include <cstdint>
#include <string>

#include "base/hat.h"
#include "archive/block_layout.h"
#include "codecs/codec_table.h"

// State of the overwrite question shared by add, move and extract.
struct OverwriteQuery {
    std::string question = "File already exist. Overwrite?";
    bool always = false;  // switch y, or an earlier answer "always"
    bool never = false;   // an earlier answer "never"
};

struct Settings {
    uint16_t interleaveStep = 0;    // 0 = automatic
    uint8_t defaultStreamMode = 1;  // stream mode that codec resets copy into a group
    bool moveSources = false;       // command m
    bool noPaths = false;           // command e
    bool recurse = false;           // switch r
    bool peSegmentation = true;     // switch ts clears
    bool eolnCoder = true;          // switch tl clears
    bool verbose = false;           // switch v
    bool viewMode = false;          // command v

    // orvik: PPMII model memory in MB and model order, also stored in every block.
    uint16_t memoryMb = 256;
    uint16_t order = 32;
    // orvik: files coded at once (switch j), 0 for as many as the machine allows.
    uint16_t workers = 0;
    // Switch s: files of one kind coded as solid units of at most solidUnitMb MB of input.
    bool solid = false;
    uint16_t solidUnitMb = 64;

    // orvik-exp: PPM* scan depth, window size as a power of two, preset of each data type.
    uint8_t scanDepth = 32;
    uint8_t windowLog = 22;
    uint8_t presetForType[5] = {0, 1, 2, 3, 4};

    int32_t frameSize = 4096;  // audio frame size in samples

    // Detected transforms are coded on a sample against the codec without them and kept
    // only where they pay; switch td leaves the choice to detection alone.
    bool trialTransforms = true;
    // Bit t: a switch forced the codec of content type t (te+, tt+, i<N>, ta<N>), which is
    // then never tried.
    uint16_t forcedCodecEntries = 0;

    // Content type -> codec; 10 entries in orvik, the first 8 used in orvik-exp.
    CodecTable codecTable = {};

    std::string warningText;  // accumulated clipping warnings
    std::string extractPath;  // target directory of x and e, empty for the current one
    OverwriteQuery overwriteQuery;
    StringList exclusions;  // masks every operation skips
};

// The one instance the whole program reads.
extern Settings settings;

// The engine values of a block written with these settings.
BlockEngine blockEngineOf(const Settings& source);
// Copies the switch values the codecs read into codecSwitches.
void applyCodecSwitches(const Settings& source);

// Puts every field of target back to its default; the codec table is filled for the
// program that runs, so programKind must be set before.
void resetSettings(Settings& target);

// Below this length of warningText a clipped value appends its warning; beyond, warnings
// are dropped.
constexpr size_t warningTextLimit = 900;

// Returns value inside [low, high], else the bound it passed, and then appends
// "\nWARNING: <name> was clipped to <bound>" to target.warningText.
int clipSetting(Settings& target, int value, int low, int high, const char* name);
