#include "monitor/by_name/file_name_parts.h"

namespace tw {

std::pair<std::string_view, std::string_view> fileNamePieces(std::string_view fullName) {
    const auto first = fullName.find('.');
    if (first == std::string_view::npos) {
        return {};
    }
    return {fullName.substr(0, first), fullName.substr(fullName.rfind('.') + 1)};
}

FileNameParts SplitFileName(std::string_view FullName) {
    const auto [baseName, extension] = fileNamePieces(FullName);
    return {std::string(baseName), std::string(extension)};
}

}  // namespace tw
