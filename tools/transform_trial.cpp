// transform-trial: runs content detection and the transform trial of orvik on files, as
// `orvik a` does with its default switches, and prints per file the detection line, the
// verdict lines and the seconds the trial took, so that the trial can be timed apart from
// the coding that follows it.
//
//   transform-trial [-o<N>] [-m<N>] FILE...
//
// Output, one block per file: "FILE\n", the detection and verdict lines, then
// "trial seconds: S\n".
#include <chrono>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/switch_parser.h"
#include "archive/transform_trial.h"
#include "base/disk_file.h"
#include "base/paged_store.h"
#include "tools/settings_tool_entry.h"
#include "codecs/detect_content.h"

namespace {

int run(int argc, char** argv) {
    int files = parseSwitches(settings, argc, argv);
    if (files < 2) {
        std::printf("usage: transform-trial [switches of orvik a] FILE...\n");
        return 2;
    }
    double totalSeconds = 0;
    for (int i = 1; i < files; ++i) {
        DiskFile file;
        file.open(argv[i], false, true);
        PagedStore store(file);
        DetectionSettings detection{settings.interleaveStep, settings.peSegmentation};
        std::string found = detectContent(store, uint32_t(file.size()), detection, settings.codecTable);
        auto start = std::chrono::steady_clock::now();
        TransformTrial trial({settings.trialTransforms, settings.forcedCodecEntries, blockEngineOf(settings)},
                             settings.codecTable);
        std::string verdicts = trial.run(store);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totalSeconds += seconds;
        std::printf("%s\n%s%strial seconds: %.4f\n", argv[i], found.c_str(), verdicts.c_str(), seconds);
    }
    std::printf("total trial seconds: %.4f\n", totalSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return runSettingsTool(run, argc, argv); }
