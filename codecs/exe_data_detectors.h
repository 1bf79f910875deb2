#pragma once
// Detectors of data inside code: address tables, smooth dword and word tables, byte runs
// and strings. Each marks what it finds in codeMap with markData.
#include <cstdint>
#include <span>

// bytes holds the n buffer bytes (at least n readable); codeMap has at least n entries.
struct ExeDataView {
    std::span<const uint8_t> bytes;
    std::span<int32_t> codeMap;
    int32_t n;
};

void findAddressTables(const ExeDataView& view);
void findSmoothDwordTables(const ExeDataView& view);
void findWordTables(const ExeDataView& view);
// Also looks for runs of small bytes and counting runs.
void findSmoothWordTables(const ExeDataView& view);
void findStrings(const ExeDataView& view);
