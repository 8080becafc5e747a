/*
 * Turns the skip text into a set of trimmed paths and looks folders up in it.
 */
#include "monitor/scan/skip_folders.h"

#include "platform/text.h"

namespace tw {

std::vector<std::string> splitSkipText(std::string_view skipText) {
    std::vector<std::string> pieces;
    for (const auto piece : splitAt(trimBlanks(skipText), ';')) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

SkipFolders::SkipFolders(const std::vector<std::string>& SkipDirs) {
    for (const auto& folder : SkipDirs) {
        // Pieces differing only in outer blanks become one; a blank piece stays as an empty
        // string, matching only a blank target.
        pieces_.emplace(trimBlanks(folder));
    }
}

bool ArrayContainsLoop(const SkipFolders& values, std::string_view target) {
    return values.pieces_.find(trimBlanks(target)) != values.pieces_.end();
}

}  // namespace tw
