// The built orvik-exp on a copy of (the smaller part of) the corpus: `a -r ../c.kq` and
// `x ../c.kq out/` give back the same tree with its permissions and modification times, and
// `l` lists every member.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_session.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_session::orvikExp;

TEST(ExpProgramTest, TheCorpusTreeComesBackWithPermissionsAndTimes) {
    if (!testing_support::haveCorpus()) GTEST_SKIP() << "no corpus at " << testing_support::corpusDir();
    testing_support::ScratchDir scratch;
    const fs::path tree = scratch / "corpus";
    // The corpus's smaller files keep the test short (the whole corpus takes a minute and a
    // half); every kind and the nested source tree are among them.
    fs::create_directories(tree);
    for (auto it = fs::recursive_directory_iterator(testing_support::corpusDir());
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), testing_support::corpusDir());
        const uintmax_t limit = relative.has_parent_path() ? 8000 : 200000;
        if (it->is_directory())
            fs::create_directories(tree / relative);
        else if (fs::file_size(it->path()) < limit)
            fs::copy_file(it->path(), tree / relative);
    }
    // The corpus is read-only; the copy gets owner write so that the scratch folder goes,
    // and one file an odd mode.
    for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(tree / "dna-lambda.fa", fs::perms(0750));
    const auto before = archive_session::readTree(tree);

    const auto added = orvikExp(tree, "a -r ../c.kq");
    if (added.output.find("not available yet") != std::string::npos)
        GTEST_SKIP() << "orvik-exp has no PPM* engine in this build";
    ASSERT_EQ(added.status, 0) << added.output;

    const auto extracted = orvikExp(scratch.path(), "x c.kq out/");
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(archive_session::readTree(scratch / "out"), before);

    const auto listed = orvikExp(scratch.path(), "l c.kq");
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find(std::to_string(before.size()) + " file(s)"), std::string::npos) << listed.output;
}

}  // namespace
