// Solid archives (switch s): files of one kind coded together as units. Round trips with
// each transform switch and with selections, delete and add on units, mixed solid and
// plain updates, the same bytes at any worker count, a reader that knows no units, and
// damaged units.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive_session.h"
#include "base/error.h"
#include "support/case_names.h"
#include "support/generated_inputs.h"
#include "support/mixed_tree.h"
#include "support/test_support.h"

namespace {

using namespace archive_session;
using testing_support::Bytes;
using testing_support::ScratchDir;

// Texts, records and binaries of several files each, so that every kind makes a unit,
// beside files that keep blocks of their own (audio, empty) and directories.
void writeSolidTree(const fs::path& root) {
    using namespace testing_support;
    // The first number in each generator call is a seed and no two are alike, so no file repeats
    // another's content, yet every run writes the same bytes.
    std::vector<TreeInput> inputs = {
        {"docs/guide.txt", textLike(1, 40000)},  {"docs/notes.md", wordSalad(2, 9000)},
        {"docs/a.txt", textLike(3, 700)},        {"bin/one.bin", binaryLike(4, 20000)},
        {"bin/two.bin", binaryLike(5, 15000)},   {"bin/three.dat", binaryLike(6, 3000)},
        {"data/g1.fa", dnaLines(7, 30000)},      {"data/g2.fa", dnaLines(8, 20000)},
        {"sound/tone.wav", waveMono16(9, 30000)}, {"empty.txt", {}},
    };
    // Sizes grow by 211 bytes a file, from 300 for f0.c to 2621 for f11.c. Other tests count on
    // the names f0 to f11: the pattern src/f1* must match exactly f1.c, f10.c and f11.c.
    for (int i = 0; i < 12; ++i) inputs.push_back({"src/f" + std::to_string(i) + ".c", textLike(20 + uint64_t(i), 300 + 211 * size_t(i))});
    writeTreeInputs(root, inputs);
    fs::create_directories(root / "empty-dir");
    long stamp = 1600000000;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        // utimes takes the access time first and the modification time second. The two lie
        // 400000000 seconds apart, so swapping them would show. This runs after the last file and
        // folder is made, because creating an entry would give its parent folder a new time again.
        timeval times[2] = {{stamp + 400000000, 0}, {stamp, 0}};
        ::utimes(entry.path().c_str(), times);
        // A step of one minute gives each entry a time of its own. The iterator's order is
        // unspecified, so which entry gets which time may differ between trees, and no test may
        // expect a fixed one.
        stamp += 60;
    }
}

// The chunks of an archive: kind, start and payload bytes (entry chunks by their fields).
struct Chunk {
    uint8_t kind;
    // Offset of the kind byte, so that start to end covers the whole chunk with its header.
    size_t start;
    size_t payload;  // offset of the payload
    // One past the last payload byte, and the start of the next chunk if there is one.
    size_t end;
};

// Reads four bytes as a little-endian number, starting from the highest: 01 02 00 00 gives 0x0201,
// or 513. The caller must make sure that four bytes are there.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise widen
    // to -1 and set all the higher bits.
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// Walks the archive from its first byte by the lengths in the chunk headers. A header takes 6
// bytes: the kind at 0, a byte at 1 that is skipped here, and the length at 2 to 5. With a length
// of 10 at offset 0, the payload starts at 6 and the next chunk at 16.
std::vector<Chunk> chunksOf(const std::string& bytes) {
    std::vector<Chunk> chunks;
    // Stops when fewer than 6 bytes are left, so le32 stays inside the string. Each step moves on
    // by at least the header, so a length of zero cannot hang the loop.
    for (size_t at = 0; at + 6 <= bytes.size();) {
        uint8_t kind = uint8_t(bytes[at]);
        size_t length = le32(bytes, at + 2);
        // Four entry kinds declare 2 bytes less than they hold.
        if (kind == 1 || kind == 2 || kind == 5 || kind == 6) length += 2;
        // The end comes from the declared length alone and is not compared with the size of the
        // string, so only whole archives should be passed in.
        chunks.push_back({kind, at, at + 6, at + 6 + length});
        at += 6 + length;
    }
    return chunks;
}

// Keeps the order of the file, which the damage test needs to find the last unit. The tests ask
// for kind 10, a solid unit, and kind 11, the mark of a solid member.
std::vector<Chunk> chunksOfKind(const std::string& bytes, uint8_t kind) {
    std::vector<Chunk> found;
    for (const Chunk& chunk : chunksOf(bytes))
        if (chunk.kind == kind) found.push_back(chunk);
    return found;
}

// The four bytes right after the first chunk's header. The tests expect KQKS when the archive
// holds units and KQKQ when it holds none.
std::string magicOf(const std::string& bytes) { return bytes.substr(6, 4); }

class SolidArchiveTest : public ::testing::Test {
protected:
    fs::path tree() const { return dir.path() / "tree"; }
    // Commands run inside tree() and name this file ../arc; the program adds the .kq itself.
    fs::path archive() const { return dir.path() / "arc.kq"; }
    // Extracts the archive into a fresh folder and returns that folder.
    fs::path extract(const std::string& extra = "") {
        // Counting up gives out1, out2 and so on, so files left by an earlier extraction can never
        // make a later comparison pass or fail.
        fs::path out = dir.path() / ("out" + std::to_string(++extractions));
        fs::create_directories(out);
        // The extra text follows the archive name, so it can hold member names, switches or both.
        auto result = orvik(out, "x -y ../arc.kq " + extra);
        // An ASSERT would not compile here, since it returns without a value and this method
        // returns a path. After a failure the caller therefore goes on with whatever was
        // extracted.
        EXPECT_EQ(result.status, 0) << result.output;
        return out;
    }
    ScratchDir dir;
    int extractions = 0;
};

// One run of the round trip: the test's name, the switches put before the archive name, and
// whether the audio file is expected to stay out of the units.
struct SwitchCase {
    const char* name;
    const char* switches;
    bool audioAlone;  // no switch puts another codec in the audio codec's place
};

class SolidTransformSwitches : public SolidArchiveTest, public ::testing::WithParamInterface<SwitchCase> {};

// Adds the same tree under each set of switches, then checks the result four ways: by the chunks
// in the file, by the listing, by extraction and by the t command.
TEST_P(SolidTransformSwitches, TreeComesBackExactly) {
    writeSolidTree(tree());
    auto add = orvik(tree(), std::string("a -r -s -m8 ") + GetParam().switches + " ../arc");
    ASSERT_EQ(add.status, 0) << add.output;
    const std::string bytes = readFile(archive());
    EXPECT_EQ(magicOf(bytes), "KQKS");
    EXPECT_GE(chunksOfKind(bytes, 10).size(), 1u);
    auto list = orvik(tree(), "l ../arc");
    // The twelve source files alone are enough to pass 10, so the check holds without fixing how
    // the other files are grouped.
    EXPECT_GT(countOf(list.output, " solid\n"), 10) << list.output;
    // Audio and empty files keep blocks of their own.
    for (const std::string line : {"tone.wav", "empty.txt"}) {
        // Where the switches replace the audio codec, the sound file may join a unit, so only the
        // empty file is checked in those cases.
        if (line == "tone.wav" && !GetParam().audioAlone) continue;
        size_t at = list.output.find(line);
        ASSERT_NE(at, std::string::npos);
        // Looks only from the member's name to the end of its line, so the word on a neighbouring
        // line does not count.
        EXPECT_EQ(list.output.substr(at, list.output.find('\n', at) - at).find("solid"), std::string::npos);
    }
    EXPECT_EQ(readTree(extract()), readTree(tree()));
    auto test = orvik(tree(), "t ../arc");
    EXPECT_EQ(test.status, 0) << test.output;
}

// The names become part of the test names, where gtest takes only letters, digits and underscores;
// hence text_off and not text-off.
INSTANTIATE_TEST_SUITE_P(Switches, SolidTransformSwitches,
                         ::testing::Values(SwitchCase{"detected", "", true}, SwitchCase{"untried", "-td", true},
                                           SwitchCase{"text_off", "-tt-", true}, SwitchCase{"text_on", "-tt+", false},
                                           SwitchCase{"exe_on", "-te+", false}, SwitchCase{"interleave3", "-i3", false},
                                           SwitchCase{"audio_off", "-ta-", false}, SwitchCase{"small_units", "-s1", true},
                                           SwitchCase{"no_segmentation", "-ts -tl", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes members out of units that also hold files nobody asked for. The list of written files is
// compared as a whole, so a unit neighbour that slipped out to disk fails the test as surely as a
// missing file.
TEST_F(SolidArchiveTest, SelectedMembersAloneAreWritten) {
    writeSolidTree(tree());
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc").status, 0);
    fs::path out = extract("src/f3.c src/f9.c bin/two.bin");
    std::vector<std::string> written;
    for (auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), out).string());
    // Directory iteration has no fixed order, so the names are sorted to match the expected list,
    // which is written in sorted order.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"bin/two.bin", "src/f3.c", "src/f9.c"}));
    for (const std::string& name : written) EXPECT_EQ(readFile(out / name), readFile(tree() / name)) << name;
    auto test = orvik(tree(), "t ../arc src/f1*");
    EXPECT_EQ(test.status, 0) << test.output;
    // The pattern src/f1* selects f1.c, f10.c and f11.c, hence 3.
    EXPECT_NE(test.output.find("3 member(s) tested, 0 failed"), std::string::npos) << test.output;
}

// Deleting one member must leave the other units as they were, byte for byte, and must not change
// how many units there are.
TEST_F(SolidArchiveTest, DeleteRecodesOnlyTheUnitThatLosesAMember) {
    writeSolidTree(tree());
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc").status, 0);
    const std::string before = readFile(archive());
    // A name that selects nothing (status 1) rewrites the archive byte for byte.
    ASSERT_EQ(orvik(tree(), "d ../arc nothing.here").status, 1);
    EXPECT_EQ(readFile(archive()), before);

    ASSERT_EQ(orvik(tree(), "d ../arc src/f5.c").status, 0);
    const std::string after = readFile(archive());
    std::vector<Chunk> oldUnits = chunksOfKind(before, 10), newUnits = chunksOfKind(after, 10);
    ASSERT_EQ(oldUnits.size(), newUnits.size());
    int unchanged = 0;
    for (const Chunk& unit : oldUnits) {
        // The whole chunk with its header is searched for anywhere in the new archive, because the
        // units behind the deleted member may have moved to other offsets.
        std::string body = before.substr(unit.start, unit.end - unit.start);
        if (after.find(body) != std::string::npos) ++unchanged;
    }
    // Exactly one unit may differ, the one that held src/f5.c. A higher count would mean the
    // member's bytes are still there, a lower one that other units were coded again without need.
    EXPECT_EQ(unchanged, int(oldUnits.size()) - 1);
    // The source tree loses the file too, so it can serve as the expected result below.
    fs::remove(tree() / "src/f5.c");
    fs::path out = extract();
    EXPECT_EQ(readTree(out / "src"), readTree(tree() / "src"));
    EXPECT_EQ(readTree(out / "bin"), readTree(tree() / "bin"));
}

// The exclusions spare the sound file and the empty file, which had no unit. With the last unit
// gone the archive must also go back to the plain magic, so that it no longer claims to hold
// units.
TEST_F(SolidArchiveTest, DeletingEveryUnitLeavesAPlainArchive) {
    writeSolidTree(tree());
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc").status, 0);
    ASSERT_EQ(orvik(tree(), "d ../arc * -xsound* -xempty*").status, 0);
    const std::string bytes = readFile(archive());
    EXPECT_EQ(magicOf(bytes), "KQKQ");
    EXPECT_TRUE(chunksOfKind(bytes, 10).empty());
    auto test = orvik(tree(), "t ../arc");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("2 member(s) tested, 0 failed"), std::string::npos) << test.output;
}

// With a single file there is nothing to share a unit with, so -s must give the same archive as a
// plain add, down to the magic and the last byte.
TEST_F(SolidArchiveTest, OneFileMakesNoUnit) {
    writeFile(tree() / "a.txt", std::string(5000, 'a'));
    ASSERT_EQ(orvik(tree(), "a -s ../solid a.txt").status, 0);
    ASSERT_EQ(orvik(tree(), "a ../plain a.txt").status, 0);
    EXPECT_EQ(readFile(dir / "solid.kq"), readFile(dir / "plain.kq"));
}

TEST_F(SolidArchiveTest, PlainAndSolidAddsMix) {
    writeSolidTree(tree());
    // a -s onto an archive without units.
    ASSERT_EQ(orvik(tree(), "a -r ../arc docs").status, 0);
    EXPECT_EQ(magicOf(readFile(archive())), "KQKQ");
    // Only the files added now are coded into units; docs is already in the archive from the plain
    // add.
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc src bin").status, 0);
    const std::string solid = readFile(archive());
    EXPECT_EQ(magicOf(solid), "KQKS");
    // Plain a onto it: the units travel unchanged.
    ASSERT_EQ(orvik(tree(), "a -r ../arc data").status, 0);
    const std::string mixed = readFile(archive());
    for (const Chunk& unit : chunksOfKind(solid, 10))
        EXPECT_NE(mixed.find(solid.substr(unit.start, unit.end - unit.start)), std::string::npos);
    // Replacing a solid member: answered no keeps it, yes re-codes its unit with the new bytes.
    writeFile(tree() / "src/f2.c", "changed\n");
    // Without -y the program asks before it replaces a member, and the last argument is the answer
    // it gets.
    auto no = orvik(tree(), "a ../arc src/f2.c", "n");
    ASSERT_EQ(no.status, 0) << no.output;
    EXPECT_EQ(readFile(archive()), mixed);
    auto yes = orvik(tree(), "a ../arc src/f2.c", "y");
    ASSERT_EQ(yes.status, 0) << yes.output;
    auto list = orvik(tree(), "l ../arc");
    // The new entry must take the old one's place, not join it. The source names stop at f11.c, so
    // no other member contains f2.c.
    EXPECT_EQ(countOf(list.output, "f2.c"), 1) << list.output;
    fs::path out = extract();
    // Compared folder by folder, because sound, empty.txt and empty-dir were never added and the
    // whole trees would differ.
    for (const char* folder : {"docs", "src", "bin", "data"}) EXPECT_EQ(readTree(out / folder), readTree(tree() / folder)) << folder;
}

TEST_F(SolidArchiveTest, UnitsAreTheSameAtAnyWorkerCount) {
    writeSolidTree(tree());
    // One worker gives the reference; -s1 keeps the units small so that there is work to hand to
    // several workers.
    ASSERT_EQ(orvik(tree(), "a -r -s1 -j1 ../serial").status, 0);
    const std::string serial = readFile(dir / "serial.kq");
    for (int workers : {2, 5}) {
        const std::string name = "parallel" + std::to_string(workers);
        ASSERT_EQ(orvik(tree(), "a -r -s1 -j" + std::to_string(workers) + " ../" + name).status, 0);
        // The whole files are compared, so the order of the chunks must not depend on which worker
        // finishes first.
        EXPECT_EQ(readFile(dir / (name + ".kq")), serial) << workers << " workers";
    }
}

TEST_F(SolidArchiveTest, ConcurrentExtractionOfSeveralUnits) {
    writeSolidTree(tree());
    // Units of text, binaries and DNA: members of several units in the workers' look-ahead.
    ASSERT_EQ(orvik(tree(), "a -r -s1 -m8 ../arc").status, 0);
    for (int workers : {1, 3, 6}) {
        const std::string j = " -j" + std::to_string(workers);
        fs::path out = extract(j);
        EXPECT_EQ(readTree(out), readTree(tree())) << workers << " workers";
        auto t = orvik(tree(), "t ../arc" + j);
        EXPECT_EQ(t.status, 0) << t.output;
        // A selection leaves gaps between the wanted members. Three files must come out in src:
        // f1.c, f10.c and f11.c.
        auto some = extract(j + " src/f1* bin/t*");
        EXPECT_EQ(readTree(some / "src").size(), 3u) << workers << " workers";
    }
}

// A reader told not to read units has to refuse while opening, before any member is touched. Both
// policies must give the same error: an unsupported archive is not damage that Report could work
// around.
TEST_F(SolidArchiveTest, AReaderThatKnowsNoUnitsRefusesTheArchive) {
    writeSolidTree(tree());
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc").status, 0);
    for (DamagePolicy policy : {DamagePolicy::Refuse, DamagePolicy::Report}) {
        ArchiveFile reader;
        // Must be set before openArchive, which is the call that throws.
        reader.readsSolidUnits = false;
        try {
            reader.openArchive(archive().string(), policy == DamagePolicy::Refuse, policy);
            FAIL() << "opened";
        } catch (const OrvikError& error) {
            EXPECT_STREQ(error.what(), "Unsupported codec");
        }
    }
    // With the setting left at its default the same archive opens, so the refusal above comes from
    // the setting and not from the file.
    ArchiveFile reader;
    reader.openArchive(archive().string(), false);
    EXPECT_TRUE(reader.holdsSolidUnits);
}

// One way to damage a unit. The function is a plain pointer, so the lambdas in the table must not
// capture anything.
struct DamageCase {
    const char* name;
    // Changes the archive; the unit chunk and its members' marks are given.
    void (*damage)(std::string& bytes, const Chunk& unit, const std::vector<Chunk>& marks);
    const char* error;  // what x says for a member of the unit
};

class SolidDamage : public SolidArchiveTest, public ::testing::WithParamInterface<DamageCase> {};

// Damages the last unit only, then checks that x and t report failure while a member outside the
// units still comes out whole.
TEST_P(SolidDamage, MembersOfTheUnitFailByNameAndTheOthersComeOut) {
    writeSolidTree(tree());
    ASSERT_EQ(orvik(tree(), "a -r -s ../arc").status, 0);
    std::string bytes = readFile(archive());
    std::vector<Chunk> units = chunksOfKind(bytes, 10), marks = chunksOfKind(bytes, 11);
    ASSERT_FALSE(units.empty());
    // The last unit and the marks after it.
    const Chunk unit = units.back();
    // Marks follow the unit they belong to, so those behind the last unit are the marks of its
    // members.
    std::vector<Chunk> after;
    for (const Chunk& mark : marks)
        if (mark.start > unit.start) after.push_back(mark);
    // The damage changes bytes in place and never the size, so the offsets found before stay
    // right.
    GetParam().damage(bytes, unit, after);
    testing_support::writeWholeFile(archive(), bytes);

    fs::path out = dir.path() / "out";
    fs::create_directories(out);
    // The extract helper is not used, as it expects status 0 and here 1 is the right result.
    auto x = orvik(out, "x -y ../arc.kq");
    EXPECT_EQ(x.status, 1) << x.output;
    EXPECT_NE(x.output.find(GetParam().error), std::string::npos) << x.output;
    // Files with blocks of their own still come out.
    EXPECT_EQ(readFile(out / "sound/tone.wav"), readFile(tree() / "sound/tone.wav"));
    auto t = orvik(tree(), "t ../arc");
    EXPECT_EQ(t.status, 1) << t.output;
    auto l = orvik(tree(), "l ../arc");
    // Whether the listing notices the fault depends on the case, so 0 and 1 both pass; anything
    // higher fails.
    EXPECT_LE(l.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SolidDamage,
    ::testing::Values(
        DamageCase{"flipped_stream",
                   [](std::string& bytes, const Chunk& unit, const std::vector<Chunk>&) {
                       // Hits a byte two thirds into the payload: with 900 bytes, byte 600. XOR
                       // with a value other than zero is sure to change it. Only the start of the
                       // message is expected here, not a particular cause.
                       bytes[unit.payload + (unit.end - unit.payload) * 2 / 3] ^= 0x5A;
                   },
                   "Error:"},
        DamageCase{"unknown_codec",
                   [](std::string& bytes, const Chunk& unit, const std::vector<Chunk>&) {
                       // 0xEE is 238, the number the message must show.
                       bytes[unit.payload + 12 + 8] = char(0xEE);  // the group's codec id
                   },
                   "unknown codec id 238 (in the solid unit of "},
        DamageCase{"input_size_past_segments",
                   [](std::string& bytes, const Chunk& unit, const std::vector<Chunk>&) {
                       // Sets the highest of the first four payload bytes; read as a little-endian
                       // number they then give at least 2130706432.
                       bytes[unit.payload + 3] = 0x7F;  // U grows far past the members
                   },
                   "the solid unit's groups do not cover its input (in the solid unit of "},
        DamageCase{"member_outside_unit",
                   [](std::string& bytes, const Chunk&, const std::vector<Chunk>& marks) {
                       // Needs at least one mark after the unit, as back() on an empty list is
                       // undefined.
                       bytes[marks.back().payload + 6] = 0x40;
                   },
                   "its bytes lie outside its solid unit"},
        DamageCase{"mark_without_unit",
                   [](std::string& bytes, const Chunk& unit, const std::vector<Chunk>&) {
                       // Only the kind changes. The length stays, so a reader can still step over
                       // the chunk and reach the marks, which now have no unit before them.
                       bytes[unit.start] = 9;  // a foreign chunk now
                   },
                   "a solid member outside any unit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SolidCorpusTest, SourceTreeComesBackExactly) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "corpus not found at " << testing_support::corpusDir();
    // A copy: the new archive is written beside the tree being added, never into the corpus.
    ScratchDir dir;
    const fs::path source = dir / "source-tree";
    fs::copy(testing_support::corpusDir() / "source-tree", source, fs::copy_options::recursive);
    ASSERT_EQ(orvik(source, "a -r -s ../arc").status, 0);
    fs::create_directories(dir / "out");
    // The out folder is new and empty, so nothing can be overwritten and -y is not needed.
    auto x = orvik(dir / "out", "x ../arc.kq");
    ASSERT_EQ(x.status, 0) << x.output;
    auto expected = readTree(source), got = readTree(dir / "out");
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].path);
        // EXPECT_TRUE on the comparison keeps a failure from printing two whole files; the path is
        // enough to find the difference.
        EXPECT_TRUE(got[i].content == expected[i].content) << got[i].path;
    }
}

}  // namespace
