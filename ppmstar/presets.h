#pragma once
// Presets of the PPM* engine: count limits of the suffix tree, the weights of the child
// frequency formula, the counters' adaptation limit and a byte class table, one per kind
// of data. A stream's tag names its preset; the engine copies the values at start.
#include <array>
#include <cstdint>

// Number of presets; a stream tag names one of 0..kPresetCount-1.
constexpr int kPresetCount = 6;

struct Preset {
    int32_t totalLimit;        // limit on a node's total; the root uses totalLimit / 4
    int32_t headLimit;         // limit on a node's head child count; the root uses headLimit * 3 / 4
    float weightOwn;           // weight of the own-context term in the child frequency
    float weightSuffix;        // weight of the child count in the suffix-term factor G
    int32_t maxShift;          // largest shift a FreqCounter reaches
    const uint8_t* classTable; // class 0..4 of every byte value (256 entries)

    int32_t rootTotalLimit() const { return totalLimit / 4; }
    int32_t rootHeadLimit() const { return headLimit * 3 / 4; }
};

// The six shipped presets, indexed by preset number.
extern const Preset kPresets[kPresetCount];

// The four class tables the presets refer to (256 bytes each).
using ClassTable = std::array<uint8_t, 256>;
extern const ClassTable kZeroByteClasses;
extern const ClassTable kNucleotideClasses;
extern const ClassTable kCodeClasses;
extern const ClassTable kTextClasses;

// Preset for a stored stream tag, or nullptr when the tag names none (only a damaged
// archive holds a tag above 5).
inline const Preset* findPreset(uint32_t tag) { return tag < uint32_t(kPresetCount) ? &kPresets[tag] : nullptr; }

// Preset for a stored stream tag; raises "compressed data is damaged" for a tag above 5.
const Preset& presetForTag(uint32_t tag);
