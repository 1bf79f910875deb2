// Round trips of real data through the PPM* engine: a 64 KB head of every corpus file at
// every preset and both scan depths, and whole files with the preset of their data type at
// window log 20. A 64 KB head gets the smallest window whatever the window log, so window
// log 22 adds nothing here; the full matrix is bench/ppmstar/roundtrip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/ppmstar_coding.h"
#include "support/test_support.h"

namespace {

using ppmstar_testing::decodeStream;
using ppmstar_testing::encodeStream;
using ppmstar_testing::StreamSettings;

struct CorpusFile {
    const char* name;
    int preset;  // of its data type: text 4, DNA 1, x86 2, image 3, else 0
};

constexpr CorpusFile kFiles[] = {
    {"english-kjv-pentateuch.txt", 4}, {"english-fortunes.txt", 4}, {"russian-cp1251.txt", 4},
    {"russian-cp866.txt", 4},          {"russian-koi8-r.txt", 4},   {"source-tree/bits/stl_algo.h", 4},
    {"source-tree/bits/c++0x_warning.h", 4},
    {"dna-lambda.fa", 1},              {"binary-x64-libz.so", 2},   {"elf32-grub-normal.mod", 2},
    {"grub-kernel.img", 2},            {"pe32-nsisdl.dll", 2},      {"pe32-stub.exe", 2},
    {"image-rgb.ppm", 3},              {"audio-mono16.wav", 0},     {"audio-stereo8.wav", 0},
};

struct RoundTripCase {
    CorpusFile file;
    size_t limit;  // bytes from the head of the file; 0 for the whole file
    StreamSettings settings;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.file.name << (c.limit ? ", head" : ", whole file") << ", window 2^" << int(c.settings.windowLog)
        << ", scan depth " << int(c.settings.scanDepth) << ", preset " << int(c.settings.preset);
}

std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    std::string name = info.param.file.name;
    name = name.substr(name.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    const StreamSettings& s = info.param.settings;
    return name + (info.param.limit ? "_head" : "_whole") + "_wl" + std::to_string(s.windowLog) + "_sd" +
           std::to_string(s.scanDepth) + "_p" + std::to_string(s.preset);
}

std::vector<RoundTripCase> headCases() {
    std::vector<RoundTripCase> cases;
    for (const CorpusFile& f : kFiles)
        for (int depth : {0, 32})
            for (int preset = 0; preset < 6; ++preset) cases.push_back({f, 65536, {20, depth, preset}});
    return cases;
}

// Whole files, except the 6 MB image (its head is above; bench/ppmstar/roundtrip codes it
// whole). english-fortunes.txt (2 MB) wraps the 1 MB window of window log 20.
std::vector<RoundTripCase> wholeCases() {
    std::vector<RoundTripCase> cases;
    for (const CorpusFile& f : kFiles)
        if (std::string(f.name) != "image-rgb.ppm") cases.push_back({f, 0, {20, 32, f.preset}});
    return cases;
}

class CorpusRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CorpusRoundTrip, DecodesToTheSameBytes) {
    const RoundTripCase& c = GetParam();
    const auto path = testing_support::corpusFile(c.file.name);
    if (!testing_support::haveCorpus() || !std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file " << path << " not found (set ORVIK_CORPUS)";
    std::vector<unsigned char> data = testing_support::readWholeFile(path);
    if (c.limit) data.resize(std::min(data.size(), c.limit));
    const std::vector<unsigned char> packed = encodeStream(data, c.settings);
    EXPECT_LT(packed.size(), data.size());
    const std::vector<unsigned char> back = decodeStream(packed, data.size(), c.settings);
    ASSERT_EQ(back.size(), data.size());
    const auto diff = std::mismatch(back.begin(), back.end(), data.begin());
    EXPECT_TRUE(diff.first == back.end()) << "first difference at byte " << (diff.first - back.begin());
}

INSTANTIATE_TEST_SUITE_P(Heads, CorpusRoundTrip, ::testing::ValuesIn(headCases()), caseName);
INSTANTIATE_TEST_SUITE_P(WholeFiles, CorpusRoundTrip, ::testing::ValuesIn(wholeCases()), caseName);

}  // namespace
