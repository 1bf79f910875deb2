#pragma once
// The switch values the codecs read, in a record of their own: the front end fills it from
// the command line before any file is coded; tools and tests may set it directly.
#include <cstdint>

struct CodecSwitches {
    bool eolnCoder = true;          // the text transform codes its end-of-line flags (tl clears)
    int32_t frameSize = 4096;       // audio frame size in samples, 32..4096
    uint8_t defaultStreamMode = 1;  // stream mode that codec resets give modelled streams
    uint8_t presetForType[5] = {0, 1, 2, 3, 4};  // orvik-exp: preset of each data type
};

extern CodecSwitches codecSwitches;
