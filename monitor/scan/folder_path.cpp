/*
 * Builds and cuts paths as plain text; only folderOwnName may ask the file system, when the text
 * ends in no real name.
 */
#include "monitor/scan/folder_path.h"

#include <climits>
#include <cstdlib>

#include "platform/text.h"

namespace tw {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path.append(name);
    return path;
}

std::string folderOwnName(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") {
        return "";
    }
    const auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name == "." || name == ".." || name.empty()) {
        // "." names the working folder: its own name is that of the real folder.
        char resolved[PATH_MAX];
        if (::realpath(trimmed.empty() ? "." : trimmed.c_str(), resolved) != nullptr) {
            // A resolved path holds no "." or "..", so this recurses only once; if resolving
            // fails, the name stays as written.
            return folderOwnName(resolved);
        }
    }
    return name;
}

std::string_view pathBelow(std::string_view root, std::string_view path) {
    // "/data/Docs" below "/data" is cut at 6; for the root itself that is one past the end, where
    // substr would throw without the min.
    const std::size_t below = root == "/" ? 1 : root.size() + 1;
    return path.substr(std::min(below, path.size()));
}

}  // namespace tw
