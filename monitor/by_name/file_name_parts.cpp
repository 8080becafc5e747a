/*
 * Cuts a name with one search from each end.
 */
#include "monitor/by_name/file_name_parts.h"

namespace tw {

FileNameParts SplitFileName(std::string_view FullName) {
    const auto first = FullName.find('.');
    if (first == std::string_view::npos) {
        return {};
    }
    // For "a." the second substr starts at size(), which is valid and gives an empty Extension.
    return {FullName.substr(0, first), FullName.substr(FullName.rfind('.') + 1)};
}

}  // namespace tw
