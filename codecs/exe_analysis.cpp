#include "codecs/exe_analysis.h"

#include <algorithm>
#include <array>

#include "codecs/exe_code_map.h"
#include "codecs/exe_data_detectors.h"

void checkBranches(ExeSplitter& sp) {
    const std::vector<BranchSite>& sites = sp.branchSites;
    const uint8_t* b = sp.bytes.data();
    std::span<int32_t> map(sp.codeMap);
    const int32_t n = sp.n;

    // During a streak of bad targets every mark starts at the same site and ends one site
    // further, so only the part past the previous mark is written: the same marks in
    // linear time instead of rewriting the whole streak for every branch.
    int64_t lastStart = 0, lastEnd = 0;
    auto markBetween = [&](size_t first, size_t second) {
        const int64_t x = sites[first].position, y = sites[second].position;
        const int64_t start = std::max<int64_t>(std::min(x, y) - 16, 0);
        const int64_t end = std::max(x, y) + 16;
        if (start >= lastStart && start <= lastEnd) {
            markData(map, n, lastEnd, end);
            lastEnd = std::max(lastEnd, end);
        } else {
            markData(map, n, start, end);
            lastStart = start;
            lastEnd = end;
        }
    };

    // c counts recent bad targets, halved by every good one.
    int64_t c = 0;
    for (size_t k = 0; k < sites.size(); ++k) {
        const int64_t target = int64_t(sites[k].position) + sites[k].width + branchOffset(b, sites[k]);
        const bool good = target >= 0 && target < n && map[size_t(target)] > 0;
        if (good) {
            c >>= 1;
        } else if (++c > 1) {
            markBetween(k - 1, k - size_t(c - 1));
        }
    }
    if (c > 2) {
        const size_t last = sites.size() - 1;
        markBetween(last - size_t(c - 1), last);
    }
    for (int32_t i = 0; i < n; ++i)
        if (map[i] > 0) map[i] = 0;
}

void learnHighBytes(ExeSplitter& sp, int k) {
    const std::vector<uint8_t>& stream = sp.streams[k];
    std::array<uint32_t, 256> counts = {};
    for (size_t i = 0; i + 4 <= stream.size(); i += 4) ++counts[stream[i]];
    std::array<uint8_t, 256>& known = sp.knownHighBytes[k];
    known.fill(0);
    for (int pick = 0; pick < 3; ++pick) {
        int best = -1;
        for (int v = 0; v < 256; ++v)
            if (!known[v] && (best < 0 || counts[v] > counts[best])) best = v;
        known[best] = 1;
    }
}

void analyseCode(ExeSplitter& sp) {
    for (auto& flags : sp.knownHighBytes) flags.fill(1);
    std::fill(sp.codeMap.begin(), sp.codeMap.end(), 0);

    parseUnits(sp);
    checkBranches(sp);
    for (int k : {int(exeSibAddress32), int(exeFrameDisp32), int(exeDisp32), exeDisp32 + 1, int(exeAddress32), exeAddress32 + 1})
        learnHighBytes(sp, k);

    parseUnits(sp);
    checkBranches(sp);

    const ExeDataView view{sp.bytes, sp.codeMap, sp.n};
    findAddressTables(view);
    findSmoothDwordTables(view);
    findWordTables(view);
    findSmoothWordTables(view);
    findStrings(view);
    mergeDataRegions(sp.codeMap, sp.n, sp.variant.mergeGap);
}
