#pragma once
// Building path names: joining a prefix and a name, the default archive extension.
#include <cstddef>
#include <string>
#include <string_view>

// Longest member name an archive stores, without its terminating NUL.
inline constexpr std::size_t kMaxStoredNameLength = 258;

// The name itself when the prefix is empty, else prefix + `\` + name.
std::string joinPath(std::string_view prefix, std::string_view name);

// The archive name with ".kq" appended when its last component (after the last `/`, since
// the archive name is a native path) holds no dot; otherwise an unchanged copy.
std::string withDefaultExtension(std::string_view archiveName);
