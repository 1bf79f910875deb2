#pragma once
// Moves a group's bytes between the paged stores or whole-file buffers and the memory
// buffers the text and audio transforms work on.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/codec.h"

class PagedStore;

// The group's segments one after another (its logical input).
std::vector<uint8_t> gatherSegments(PagedStore& file, const CodecGroup& group);
std::vector<uint8_t> gatherSegments(std::span<const uint8_t> file, const CodecGroup& group);

// Spreads data over the group's segments; data must hold exactly their total length.
// The buffer form raises an error when a segment lies outside the buffer.
void scatterSegments(std::span<const uint8_t> data, PagedStore& file, const CodecGroup& group);
void scatterSegments(std::span<const uint8_t> data, std::span<uint8_t> file, const CodecGroup& group);

std::vector<uint8_t> readStoreRange(PagedStore& store, int32_t position, int32_t length);
void writeStoreRange(PagedStore& store, int32_t position, std::span<const uint8_t> data);

// Stream i of a codec output laid out as the group's streamEnd says; raises an error when
// the ends do not fit the buffer.
std::span<const uint8_t> streamOf(std::span<const uint8_t> streams, const CodecGroup& group, int i);
