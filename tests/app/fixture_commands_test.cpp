// Every archive of tests/files through x, t, l and d: the status each command must end
// with (t ends as x does), the error x must name, no temporary file left, a damaged archive
// never rewritten and a name's control bytes never reaching the console raw. Archives
// without a row here (the reader's hand-made fixtures, real archives) must end with status
// 0 or 1 and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::ScratchDir;

struct Expected {
    int x, l, d;
    const char* xError;  // a piece of what x must report, or ""
};

const std::map<std::string, Expected> expectations = {
    {"good-three-members.kq", {0, 0, 0, ""}},
    {"bad-cut-in-header.kq", {1, 1, 1, "Error: Cannot read data from file"}},
    // An empty archive: the mask * matches nothing, which d reports.
    {"bad-cut-after-header.kq", {0, 0, 1, ""}},
    {"bad-cut-after-entry.kq", {1, 0, 0, "Error: compressed block not found"}},
    // Cut exactly between two members: it reads as a shorter archive.
    {"bad-cut-between-members.kq", {0, 0, 0, ""}},
    {"bad-cut-in-entry.kq", {1, 1, 1, "Error: damaged archive: 20 bytes after the last complete chunk"}},
    {"bad-cut-in-block.kq", {1, 1, 1, "Error: damaged archive: docs/b.txt: its block runs past the end"}},
    {"bad-trailing-bytes.kq", {1, 1, 1, "Error: damaged archive: 3 bytes after the last complete chunk"}},
    {"bad-flip-header.kq", {1, 1, 1, "Error: Chunk crc check failed"}},
    {"bad-flip-entry.kq", {1, 1, 1, "Error: damaged archive: docs/a.txt: a file entry marked as a directory"}},
    {"bad-flip-block-header.kq", {1, 0, 0, "Error: damaged archive: bad block header"}},
    {"bad-codec-id-past-table.kq", {1, 0, 0, "Error: unknown codec id 238"}},
    {"bad-segment-past-file.kq", {1, 0, 0, "Error: damaged archive: group segment outside the file"}},
    {"bad-stream-end-past-output.kq", {1, 0, 0, "Error: damaged archive: stream ends past what the group"}},
    {"bad-flip-stream.kq", {1, 0, 0, "Error: damaged text stream"}},
    {"bad-block-length.kq", {1, 1, 1, "Error: damaged archive: docs/a.txt: its block's length disagrees"}},
    {"bad-truncated-block.kq", {1, 1, 1, "Error: damaged archive: a: its block runs past the end"}},
    {"name-control-bytes.kq", {0, 0, 0, ""}},
    {"link-escape.kq", {0, 0, 0, ""}},
};

std::string leftovers(const fs::path& root) {
    std::string found;
    for (auto& item : fs::recursive_directory_iterator(root))
        if (item.path().filename().string().rfind("kq", 0) == 0 && item.path().extension() == ".tmp")
            found += item.path().string() + "\n";
    return found;
}

TEST(FixtureCommandsTest, EveryArchiveEndsAsItsRowSays) {
    int seen = 0;
    for (auto& item : fs::directory_iterator(testing_support::fixtureFile(""))) {
        std::string name = item.path().filename().string();
        if (item.path().extension() != ".kq") continue;
        SCOPED_TRACE(name);
        ScratchDir dir;
        fs::copy_file(item.path(), dir / name);
        const std::string before = readFile(dir / name);
        auto x = orvik(dir.path(), "x " + name + " out/");
        auto t = orvik(dir.path(), "t " + name);
        auto l = orvik(dir.path(), "l " + name);
        // Every member matched and every one excluded: the whole archive is rewritten.
        auto d = orvik(dir.path(), "d " + name + " '-x*' '*'");
        auto found = expectations.find(name);
        if (found != expectations.end()) {
            ++seen;
            EXPECT_EQ(x.status, found->second.x) << x.output;
            EXPECT_EQ(t.status, found->second.x) << t.output;
            EXPECT_EQ(l.status, found->second.l) << l.output;
            EXPECT_EQ(d.status, found->second.d) << d.output;
            EXPECT_NE(x.output.find(found->second.xError), std::string::npos) << x.output;
        } else {
            for (const auto* result : {&x, &t, &l, &d}) EXPECT_TRUE(result->status == 0 || result->status == 1) << result->output;
        }
        // A refused rewrite leaves the archive as it was.
        if (d.status != 0 && d.output.find("WARNING: no match") == std::string::npos) {
            EXPECT_EQ(readFile(dir / name), before);
        }
        EXPECT_EQ(leftovers(dir.path()), "");
    }
    EXPECT_EQ(seen, int(expectations.size()));
}

TEST(FixtureCommandsTest, ControlBytesOfANameAreShownEscaped) {
    ScratchDir dir;
    fs::copy_file(testing_support::fixtureFile("name-control-bytes.kq"), dir / "names.kq");
    // l shows the name's last 20 characters only; x and v show it whole.
    for (const char* command : {"x names.kq out/", "l names.kq", "v names.kq"}) {
        auto result = orvik(dir.path(), command);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << command;
        EXPECT_EQ(result.output.find("fake\nExtracting"), std::string::npos) << command;
        if (command[0] != 'l') {
            EXPECT_NE(result.output.find("\\x1b[2Jfake\\x0aExtracting ok.txt"), std::string::npos) << result.output;
        }
    }
}

TEST(FixtureCommandsTest, LinkEscapeArchiveStaysInsideTheTarget) {
    ScratchDir dir;
    fs::copy_file(testing_support::fixtureFile("link-escape.kq"), dir / "escape.kq");
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink("../outside", dir / "out" / "evil");
    auto result = orvik(dir.path(), "x -y escape.kq out/");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

}  // namespace
