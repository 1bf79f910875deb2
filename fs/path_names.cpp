/*
 * Builds names by plain concatenation; joinPath adds its backslash even when the prefix already
 * ends in one.
 */
#include "fs/path_names.h"

std::string joinPath(std::string_view prefix, std::string_view name) {
    if (prefix.empty()) return std::string(name);
    std::string joined;
    joined.reserve(prefix.size() + 1 + name.size());
    joined.append(prefix).append(1, '\\').append(name);
    return joined;
}

std::string withDefaultExtension(std::string_view archiveName) {
    std::string_view::size_type slash = archiveName.rfind('/');
    std::string_view last = slash == std::string_view::npos ? archiveName : archiveName.substr(slash + 1);
    std::string result(archiveName);
    // A dot in a directory does not count: a.b/c becomes a.b/c.kq, while c.zip stays.
    if (last.find('.') == std::string_view::npos) result += ".kq";
    return result;
}
