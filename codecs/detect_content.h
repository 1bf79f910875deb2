#pragma once
// Content detection: looks at the head of a file and fills the process-wide groups,
// codecParams and audioFormat for the file about to be compressed.
#include <cstdint>
#include <span>
#include <string>

#include "codecs/codec_table.h"

class DetectionSource;
class PagedStore;

// PCM layout of a wave file, read by the audio codec when encoding.
struct AudioFormat {
    int channels = 1;        // 1..31
    int bitsPerSample = 16;  // 8 or 16
    int bytesPerSample = 2;  // 1 or 2
    int wideSamples = 1;     // 0 for 8-bit samples, 1 for 16-bit
};
inline thread_local AudioFormat audioFormat;

// The switch values detection depends on.
struct DetectionSettings {
    uint16_t interleaveStep = 0;  // 0 = automatic
    bool peSegmentation = true;
};

// Fills codecGroups, codecGroupCount, codecParams and (for wave files) audioFormat; may
// switch table entry 2 to Exe16Codec for the rest of the run. Returns the line to print
// with verbose output ("" when nothing was recognised), newline included.
std::string detectContent(PagedStore& store, uint32_t length, const DetectionSettings& settings,
                          CodecTable& table);
// orvik-exp: the whole file is in memory.
std::string detectContentInMemory(std::span<const uint8_t> file,
                                  const DetectionSettings& settings, CodecTable& table);
// The detection steps over any source.
std::string detectFrom(const DetectionSource& source, const DetectionSettings& settings,
                       CodecTable& table);

// The parts of detection, for their own tests and for developer tools.

// Reads the RIFF chunks of a wave file's head; true and the format filled when it holds
// PCM audio that the audio codec takes.
bool readWaveFormat(std::span<const uint8_t> sample, AudioFormat& format);

// Looks for a packer mark starting in the first 4,096 bytes of the sample (orvik leaves out
// the window that ends in the last of them). At the first mark found, entry 2 of table
// becomes Exe16Codec for the rest of the run and the result is true; the caller then puts
// "compressed " in front of the detection line.
bool scanPackerSignature(std::span<const uint8_t> sample, CodecTable& table);

// The fixed-step record test is in detect_interleave.h.
