#pragma once

#include <string_view>

namespace tw {

// Hidden files are not tracked. On Linux a name that begins with "." is hidden.
constexpr bool isHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// Whether the scan tracks a file of this name: any name when every file is asked for,
// otherwise one that holds the name filter and is not hidden.
constexpr bool isTrackedName(std::string_view name, std::string_view nameFilter, bool everyFile) {
    return everyFile || (name.find(nameFilter) != std::string_view::npos && !isHiddenName(name));
}

// A name holding CR or LF cannot be kept in the line-based snapshot. (One search per byte
// value: find_first_of would look each byte of the name up in the set, a call per byte.)
constexpr bool holdsLineBreak(std::string_view name) {
    return name.find('\n') != std::string_view::npos || name.find('\r') != std::string_view::npos;
}

}  // namespace tw
