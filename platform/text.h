#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Removes leading and trailing blanks. Only the space character counts: tabs and other
// white space stay, as the settings and the entries have always been compared.
std::string_view trimBlanks(std::string_view text);

// Removes leading and trailing white space: blanks, tabs, line breaks, vertical tabs and
// form feeds (what C's isspace() takes for white space).
std::string_view trimWhiteSpace(std::string_view text);

// ASCII case folding to lower case (what strcasecmp does). Other bytes are left alone, so
// names that are not UTF-8 still compare byte for byte.
constexpr char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters in lower case, as foldCase folds them.
std::string lowerCase(std::string_view text);

// Whether the two are equal but for the case of ASCII letters.
bool equalsIgnoringCase(std::string_view first, std::string_view second);

// Splits at every separator: n separators give n + 1 pieces, empty pieces included.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// A folder's path as the data files are named from it: with one "/" at its end ("" gives "/").
std::string withTrailingSlash(std::string folder);

// `path` without the slashes it ends in; "/" stays "/".
std::string withoutTrailingSlashes(std::string path);

}  // namespace tw
