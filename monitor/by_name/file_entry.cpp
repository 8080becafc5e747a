/*
 * Writes an entry's text and tests a line read back by counting its separators.
 */
#include "monitor/by_name/file_entry.h"

#include <algorithm>
#include <charconv>

namespace tw {

std::string makeFileEntry(std::string_view fileName, std::string_view folderName,
                          unsigned attributeNumber) {
    // 16 characters hold the 10 digits of the largest 32-bit number.
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, attributeNumber).ptr;
    std::string entry;
    entry.reserve(fileName.size() + folderName.size() + 3 + static_cast<std::size_t>(end - number));
    entry.append(fileName).append("; ").append(folderName).append(";").append(number, end);
    return entry;
}

bool hasEntryFields(std::string_view line) {
    // More than two are allowed, as a name may hold ";" itself: "a;b; Docs;420" counts 3.
    return std::count(line.begin(), line.end(), ';') >= 2;
}

}  // namespace tw
