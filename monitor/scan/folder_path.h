#pragma once

#include <string>
#include <string_view>

namespace tw {

// The full path of `name` inside `folder`, with exactly one "/" between them.
std::string joinPath(std::string_view folder, std::string_view name);

// The own name of a folder: its last path component ("" for "/").
std::string folderOwnName(const std::string& path);

// The part of `path`, a folder at or below `root` (written without trailing slashes), that
// lies below it: "" for the root itself, "Docs/2024" below it.
std::string_view pathBelow(std::string_view root, std::string_view path);

}  // namespace tw
