#pragma once

#include <string_view>

namespace tw {

// Hidden files are not tracked. On Linux a name that begins with "." is hidden.
constexpr bool isHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// A name holding CR or LF cannot be kept in the line-based snapshot. (One search per byte
// value: find_first_of would look each byte of the name up in the set, a call per byte.)
constexpr bool holdsLineBreak(std::string_view name) {
    return name.find('\n') != std::string_view::npos || name.find('\r') != std::string_view::npos;
}

}  // namespace tw
