/*
 * Writes generated files below a root and then stamps them; stamping comes last, since later
 * writes would replace the times.
 */
#include "support/mixed_tree.h"

#include <sys/time.h>

#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace testing_support {

void writeTreeInputs(const fs::path& root, const std::vector<TreeInput>& inputs) {
    for (const TreeInput& input : inputs) {
        fs::create_directories((root / input.name).parent_path());
        writeWholeFile(root / input.name, input.bytes);
    }
}

void writeSmallNotes(const fs::path& root, int count, size_t base, size_t step) {
    fs::create_directories(root / "small");
    for (int i = 0; i < count; ++i)
        writeWholeFile(root / "small" / ("note" + std::to_string(i) + ".txt"),
                       textLike(100 + uint64_t(i), base + step * size_t(i)));
}

void keepStoredTimes(const fs::path& path, long seconds) {
    // utimes takes the access time first. It lies over twelve years after the modification time,
    // which carries an extra half second.
    timeval times[2] = {{seconds + 400000000, 0}, {seconds, 500000}};
    ::utimes(path.c_str(), times);
}

void stampTree(const fs::path& root) {
    long stamp = 1600000000;
    for (auto& entry : fs::recursive_directory_iterator(root)) keepStoredTimes(entry.path(), stamp += 3600);
    // Root repeats the last entry's stamp, or gets 1600000000 if the tree is empty.
    keepStoredTimes(root, stamp);
}

}  // namespace testing_support
