/*
 * Gives tests their paths, temporary directories, whole-file access and a way to run programs
 * through the shell. The run functions build on each other: runCommand does the work,
 * runCommandSplit wraps its command line to divert standard error into a scratch file, and
 * runOrvikIn adds a directory change and an empty input.
 */
#include "support/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

std::filesystem::path corpusDir() {
    // A variable that is set but empty counts as unset, so the built-in default applies.
    if (const char* env = std::getenv("ORVIK_CORPUS"); env != nullptr && *env != '\0') return env;
    return ORVIK_DEFAULT_CORPUS;
}

bool haveCorpus() { return std::filesystem::is_directory(corpusDir()); }

std::filesystem::path corpusFile(const std::string& name) { return corpusDir() / name; }

std::filesystem::path fixtureFile(const std::string& name) {
    return std::filesystem::path(ORVIK_TEST_FILES) / name;
}

std::filesystem::path binaryDir() { return ORVIK_BINARY_DIR; }

ScratchDir::ScratchDir() {
    std::random_device device;
    std::mt19937_64 generator(device());
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("orvik-test-" + std::to_string(generator()));
        // create_directory returns false for a name that already exists, so a clash leads to
        // another attempt instead of a shared directory.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Read-only entries made by tests must not keep the directory alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Rights are added before the iterator advances, because advancing is what opens a
        // subdirectory. The error_code overloads keep failures from throwing out of the
        // destructor.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

CurrentDirectoryScope::CurrentDirectoryScope(const std::filesystem::path& dir)
    : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

CurrentDirectoryScope::~CurrentDirectoryScope() { std::filesystem::current_path(saved_); }

std::vector<unsigned char> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeWholeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    writeWholeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    // The redirection binds only to the last command of a list, so callers with several commands
    // must group them.
    std::string full = commandLine + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int raw = pclose(pipe);
    // A normal exit gives its own code; death by a signal gives 128 plus its number, so signal 9
    // becomes 137.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    return result;
}

SplitResult runCommandSplit(const std::string& commandLine) {
    ScratchDir errors;
    std::filesystem::path errorFile = errors / "stderr";
    // The inner braces send the errors of every command in the line to the file. The outer ones
    // take the 2>&1 that runCommand appends, which would otherwise follow the file redirection and
    // override it.
    CommandResult merged = runCommand("{ { " + commandLine + " ; } 2> '" + errorFile.string() + "' ; }");
    SplitResult result;
    result.status = merged.status;
    result.out = merged.output;
    // The shell creates the file even when nothing is printed, so a quiet command yields an empty
    // err.
    auto bytes = readWholeFile(errorFile);
    result.err.assign(bytes.begin(), bytes.end());
    return result;
}

CommandResult runOrvikIn(const std::filesystem::path& where, const std::string& arguments) {
    // If cd fails, orvik is not started and the status is that of cd. The paths are quoted, but
    // arguments are left for the shell to split.
    return runCommand("cd '" + where.string() + "' && '" + (binaryDir() / "orvik").string() + "' " + arguments +
                      " </dev/null");
}

}  // namespace testing_support
