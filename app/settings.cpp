/*
 * Holds the program's settings, their defaults and the copying of values to the coders.
 * resetSettings must run before switches are parsed, and applyCodecSwitches after, because later
 * changes to the settings do not reach codecSwitches by themselves.
 */
#include "app/settings.h"

#include "codecs/codec_switches.h"

Settings settings;

void resetSettings(Settings& target) {
    target.interleaveStep = 0;
    target.defaultStreamMode = 1;
    target.moveSources = false;
    target.noPaths = false;
    target.recurse = false;
    target.peSegmentation = true;
    target.eolnCoder = true;
    target.verbose = false;
    target.viewMode = false;
    target.memoryMb = 256;
    target.order = 32;
    // Zero leaves the number open: extractWorkerCount then derives one from processors, memory and
    // the stored model sizes.
    target.workers = 0;
    target.scanDepth = 32;
    target.windowLog = 22;
    for (int type = 0; type < 5; ++type) target.presetForType[type] = uint8_t(type);
    target.frameSize = 4096;
    target.trialTransforms = true;
    target.forcedCodecEntries = 0;
    target.codecTable = initialCodecTable();
    target.warningText.clear();
    target.extractPath.clear();
    target.overwriteQuery = OverwriteQuery{};
    // The exclusion list only grows: a fresh Settings starts it empty, and the program
    // resets its one instance once, before anything is appended.
}

// Forces value into low..high and notes a change: 5000 in a range of 1 to 1024 gives 1024 and one
// warning. The limit is tested before appending, so the text can pass it by one warning; after
// that, values are clipped silently.
int clipSetting(Settings& target, int value, int low, int high, const char* name) {
    int clipped = value < low ? low : (value > high ? high : value);
    if (clipped != value && target.warningText.size() < warningTextLimit) {
        target.warningText += "\nWARNING: ";
        target.warningText += name;
        target.warningText += " was clipped to ";
        target.warningText += std::to_string(clipped);
    }
    return clipped;
}

BlockEngine blockEngineOf(const Settings& source) {
    return BlockEngine{source.memoryMb, source.order, source.windowLog, source.scanDepth};
}

void applyCodecSwitches(const Settings& source) {
    codecSwitches.eolnCoder = source.eolnCoder;
    codecSwitches.frameSize = source.frameSize;
    codecSwitches.defaultStreamMode = source.defaultStreamMode;
    for (int type = 0; type < 5; ++type) codecSwitches.presetForType[type] = source.presetForType[type];
}
