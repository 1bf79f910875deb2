#pragma once
// Trees of generated files for the tests that compare runs at several worker counts: the
// inputs written with their directories, a folder of short notes, and stamps that keep two
// runs' stored entries equal.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/generated_inputs.h"

namespace testing_support {

struct TreeInput {
    std::string name;  // relative path, with '/' between directories
    Bytes bytes;
};

// Writes every input below root, making the directories it names.
void writeTreeInputs(const std::filesystem::path& root, const std::vector<TreeInput>& inputs);

// small/note<i>.txt for i below count: text of base + step * i bytes each.
void writeSmallNotes(const std::filesystem::path& root, int count, size_t base, size_t step);

// Sets the modification time to seconds and the access time well after it: reading the
// file (relatime) then leaves both as they were, so two runs store the same entry.
void keepStoredTimes(const std::filesystem::path& path, long seconds);

// keepStoredTimes on every entry below root, an hour apart from 1600000000 on, and then
// on root itself.
void stampTree(const std::filesystem::path& root);

}  // namespace testing_support
