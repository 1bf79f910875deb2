/*
 * Checks DiskFile and copyBytes against real files: opening, strict and partial transfers,
 * integers, large positions, lines and copies. Each test works in a scratch directory of its own,
 * so the tests share no state and can run in any order. Content is usually prepared or checked
 * with the plain whole-file helpers, so that a fault in DiskFile cannot hide itself. Failures
 * arrive as OrvikError and are compared by their text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "base/error.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::readWholeFile;
using testing_support::writeWholeFile;

// An empty result means that no OrvikError was thrown. Exceptions of other types are not caught
// here and fail the test that called.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const OrvikError& error) {
        return error.what();
    }
    return "";
}

TEST(DiskFileTest, OpeningAMissingFileForReadingFails) {
    ScratchDir dir;
    DiskFile file;
    EXPECT_EQ(messageOf([&] { file.open((dir / "missing").c_str(), false, true); }), "Cannot open file");
    EXPECT_FALSE(file.isOpen());
    // A directory exists, yet it must be refused just like a missing name.
    EXPECT_EQ(messageOf([&] { file.open(dir.path().c_str(), false, false); }), "Cannot open file");
}

TEST(DiskFileTest, OpeningForWritingCreatesButNeverShortens) {
    ScratchDir dir;
    auto path = dir / "kept.bin";
    {
        DiskFile file;
        file.open(path.c_str(), true, false);
        file.write("0123456789", 10);
        file.close();
    }
    DiskFile file;
    file.open(path.c_str(), true, false);
    EXPECT_EQ(file.size(), 10);
    // Writing starts at position 0 of the reopened file, so two of the ten bytes are replaced and
    // the other eight stay.
    file.write("ab", 2);
    file.close();
    std::vector<unsigned char> bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab23456789");
}

TEST(DiskFileTest, BackslashNamesReachTheNativePath) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    writeWholeFile(dir / "sub" / "a.txt", std::string("x"));
    // Where the system separates names with a slash, a backslash is an ordinary character, so the
    // open succeeds only if the name is converted.
    std::string name = (dir / "sub").string() + "\\a.txt";
    DiskFile file;
    file.open(name.c_str(), false, true);
    EXPECT_EQ(file.size(), 1);
}

TEST(DiskFileTest, StrictReadsAndWritesReportShortTransfers) {
    ScratchDir dir;
    auto path = dir / "five.bin";
    writeWholeFile(path, std::string("12345"));
    DiskFile file;
    file.open(path.c_str(), false, false);
    char buffer[8];
    // Six bytes are asked of a file of five: the call throws, but lastCount still tells how many
    // arrived.
    EXPECT_EQ(messageOf([&] { file.read(buffer, 6); }), "Cannot read data from file");
    EXPECT_EQ(file.lastCount, 5u);
    // The failed read has used up the five bytes, so the position must go back before the next
    // read.
    file.seek(0);
    EXPECT_TRUE(file.readSome(buffer, 8));
    EXPECT_EQ(file.lastCount, 5u);
    EXPECT_EQ(messageOf([&] { file.write("x", 1); }), "Cannot write data to file");
    file.close();

    DiskFile unopened;
    EXPECT_EQ(messageOf([&] { unopened.read(buffer, 1); }), "Cannot read data from file");
    EXPECT_EQ(messageOf([&] { unopened.write(buffer, 1); }), "Cannot write data to file");
}

TEST(DiskFileTest, IntegersAreLittleEndianOfTheirWidth) {
    ScratchDir dir;
    auto path = dir / "ints.bin";
    writeWholeFile(path, std::vector<unsigned char>{0x01, 0x02, 0x03, 0x04, 0xFF});
    DiskFile file;
    file.open(path.c_str(), false, false);
    EXPECT_EQ(file.readUInt(4), 0x04030201u);
    EXPECT_EQ(file.readUInt(1), 255u);
    file.close();

    struct Case {
        uint64_t value;
        int width;
        uint64_t readBack;
    };
    // A narrow width keeps the low bytes: the first value in 3 bytes is stored as 88 77 66 and
    // read back as 0x667788.
    const Case cases[] = {{0x1122334455667788ULL, 8, 0x1122334455667788ULL},
                          {0x1122334455667788ULL, 3, 0x667788},
                          {0xABCD, 2, 0xABCD},
                          {0x1FF, 1, 0xFF}};
    DiskFile out;
    out.open((dir / "written.bin").c_str(), true, false);
    for (const Case& c : cases) out.writeUInt(c.value, c.width);
    out.writeByte(0x7E);
    out.close();
    EXPECT_EQ(readWholeFile(dir / "written.bin").size(), 8u + 3 + 2 + 1 + 1);
    DiskFile in;
    in.open((dir / "written.bin").c_str(), false, false);
    for (const Case& c : cases) EXPECT_EQ(in.readUInt(c.width), c.readBack) << c.width;
    EXPECT_EQ(in.readByte(), 0x7E);
    // The 15 bytes written are used up here, so one more read must throw and not return a value.
    EXPECT_EQ(messageOf([&] { in.readByte(); }), "Cannot read data from file");
}

TEST(DiskFileTest, PositionsAndSizesAreSixtyFourBit) {
    ScratchDir dir;
    DiskFile file;
    file.open((dir / "sparse.bin").c_str(), true, false);
    // This position needs 33 bits; cut to 32 it would become 5, and the size below would be 6.
    const int64_t far = (int64_t{1} << 32) + 5;
    file.seek(far);
    EXPECT_EQ(file.tell(), far);
    file.writeByte(1);
    EXPECT_EQ(file.size(), far + 1);
}

std::vector<std::string> linesOf(const std::string& content) {
    ScratchDir dir;
    writeWholeFile(dir / "list.txt", content);
    DiskFile file;
    file.open((dir / "list.txt").c_str(), false, true);
    std::vector<std::string> lines;
    // readLine returns true when there is no further line, which ends the loop without adding the
    // buffer.
    char line[DiskFile::lineBufferSize];
    while (!file.readLine(line)) lines.push_back(line);
    return lines;
}

TEST(DiskFileTest, ReadLineSplitsAtEveryTerminator) {
    using Lines = std::vector<std::string>;
    std::string long300;
    // The cycling letters show which character is lost: index 255 is 'v', and the next line starts
    // with 'w' and holds the remaining 44.
    for (int i = 0; i < 300; ++i) long300 += static_cast<char>('a' + i % 26);
    std::string exactly255(255, 'x');
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"CR LF gives an empty line", "ab\r\ncd", {"ab", "", "cd"}},
        {"LF only", "one\ntwo\n", {"one", "two"}},
        {"empty file", "", {}},
        {"lone terminator", "\n", {""}},
        // The 256th character is dropped; the rest follows as the next line.
        {"300 characters", long300, {long300.substr(0, 255), long300.substr(256)}},
        {"255 characters and LF", exactly255 + "\nz", {exactly255, "z"}},
        {"256th byte is the LF", exactly255 + "\n\nz", {exactly255, "", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(linesOf(c.content), c.lines) << c.name;
}

struct CopyCase {
    int64_t count;
};

TEST(CopyBytesTest, CopiesFromPositionToPositionInPieces) {
    ScratchDir dir;
    const int64_t mib = 1 << 20;
    // The longest copy starts at 3 and ends 4 bytes before the end of the source, so the count
    // must stop it, not the end of the file.
    std::vector<unsigned char> source(static_cast<size_t>(2 * mib + 10));
    // The divided term tells the pieces apart: bytes 1 MiB from each other differ by 81 or 82
    // modulo 256, where i * 7 alone would make them equal.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + i / 251);
    writeWholeFile(dir / "source.bin", source);
    for (int64_t count : {int64_t{0}, int64_t{1}, mib - 1, mib, mib + 1, 2 * mib + 3}) {
        DiskFile in;
        in.open((dir / "source.bin").c_str(), false, true);
        in.seek(3);
        DiskFile out;
        auto target = dir / ("copy" + std::to_string(count));
        out.open(target.c_str(), true, false);
        // The copy must start behind these four bytes, at the current position of the target.
        out.write("head", 4);
        copyBytes(in, out, count);
        EXPECT_EQ(in.tell(), 3 + count);
        // The last piece read is what remains past the whole pieces.
        if (count > 0) {
            // For 2 MiB + 3 the last piece is 3 bytes; for exactly 1 MiB it is the whole piece,
            // not 0.
            EXPECT_EQ(in.lastCount, static_cast<uint32_t>(count % mib == 0 ? mib : count % mib)) << count;
        }
        out.close();
        std::vector<unsigned char> copied = readWholeFile(target);
        // The size must stop the test when wrong, since the comparison below skips four bytes and
        // reads the source as far as the copy reaches.
        ASSERT_EQ(copied.size(), static_cast<size_t>(4 + count));
        EXPECT_TRUE(std::equal(copied.begin() + 4, copied.end(), source.begin() + 3)) << count;
    }
}

TEST(CopyBytesTest, ShortSourceIsAReadError) {
    ScratchDir dir;
    writeWholeFile(dir / "small.bin", std::string("abc"));
    DiskFile in;
    in.open((dir / "small.bin").c_str(), false, true);
    DiskFile out;
    out.open((dir / "out.bin").c_str(), true, false);
    EXPECT_EQ(messageOf([&] { copyBytes(in, out, 4); }), "Cannot read data from file");
}

}  // namespace
