#pragma once
// Helpers for the program-level tests of add, move and extract: running orvik inside a
// scratch directory, building small trees, and reading a tree back for comparison.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace archive_session {

namespace fs = std::filesystem;

// Quotes a path for the shell.
inline std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs orvik with arguments in directory; input (keys for the overwrite question) is fed
// on standard input, which ends after it.
inline testing_support::CommandResult orvik(const fs::path& directory, const std::string& arguments,
                                            const std::string& input = "") {
    fs::path inputFile = directory.parent_path() / (directory.filename().string() + ".input");
    testing_support::writeWholeFile(inputFile, input);
    std::string line = "cd " + quoted(directory) + " && " + quoted(testing_support::binaryDir() / "orvik") + " " +
                       arguments + " < " + quoted(inputFile);
    auto result = testing_support::runCommand(line);
    fs::remove(inputFile);
    return result;
}

// Runs orvik-exp with arguments in directory, with no standard input.
inline testing_support::CommandResult orvikExp(const fs::path& directory, const std::string& arguments) {
    return testing_support::runCommand("cd " + quoted(directory) + " && " +
                                       quoted(testing_support::binaryDir() / "orvik-exp") + " " + arguments +
                                       " </dev/null");
}

// No temporary file (a partial archive or a scratch file, *.tmp) directly in the folders.
inline void expectNoTemporaryFile(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders)
        for (auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

inline void writeFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    testing_support::writeWholeFile(path, content);
    fs::permissions(path, perms);
}

inline std::string readFile(const fs::path& path) {
    auto bytes = testing_support::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// One entry of a tree as the comparison sees it: relative path, kind, permission bits,
// modification time in 100 ns units (what an archive stores), and a file's bytes.
struct TreeItem {
    std::string path;
    bool directory = false;
    unsigned perms = 0;
    long long mtime = 0;
    std::string content;
    bool operator==(const TreeItem&) const = default;
};

inline std::vector<TreeItem> readTree(const fs::path& root) {
    std::vector<TreeItem> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        lstat(it->path().c_str(), &info);
        TreeItem item;
        item.path = fs::relative(it->path(), root).string();
        item.directory = S_ISDIR(info.st_mode);
        item.perms = info.st_mode & 07777;
        item.mtime = (long long)info.st_mtim.tv_sec * 10000000 + info.st_mtim.tv_nsec / 100;
        if (!item.directory) item.content = readFile(it->path());
        items.push_back(item);
    }
    std::sort(items.begin(), items.end(), [](const TreeItem& a, const TreeItem& b) { return a.path < b.path; });
    return items;
}

inline int countOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

inline const char* overwriteQuestion() { return "File already exist. Overwrite?\n(y)es, (n)o, (a)lways, ne(v)er\n"; }

}  // namespace archive_session
