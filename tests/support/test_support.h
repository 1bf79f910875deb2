#pragma once
// Shared helpers for the test programs: where the corpus is, scratch directories, the
// current directory for a scope, and reading or writing whole files.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Folder of real files; ORVIK_CORPUS overrides the default beside the project.
std::filesystem::path corpusDir();
// True when the corpus folder exists; tests that need it call GTEST_SKIP otherwise.
bool haveCorpus();
std::filesystem::path corpusFile(const std::string& name);

// Small fixtures committed with the project (tests/files).
std::filesystem::path fixtureFile(const std::string& name);

// Folder holding the built programs (orvik, orvik-exp, tools).
std::filesystem::path binaryDir();

// A fresh empty directory, removed when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Makes a directory current for the life of the object and goes back to the one before.
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const std::filesystem::path& dir);
    ~CurrentDirectoryScope();
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

private:
    std::filesystem::path saved_;
};

std::vector<unsigned char> readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
void writeWholeFile(const std::filesystem::path& path, const std::string& text);

// Runs a shell command line, returns its exit status and what it printed on stdout
// (stderr is merged into it).
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string& commandLine);
// Runs a shell command line and keeps its standard output and standard error apart.
struct SplitResult {
    int status = -1;
    std::string out;
    std::string err;
};
SplitResult runCommandSplit(const std::string& commandLine);

// Runs the built orvik inside `where` with `arguments` on its command line and no standard
// input.
CommandResult runOrvikIn(const std::filesystem::path& where, const std::string& arguments);

}  // namespace testing_support
