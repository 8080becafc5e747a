/*
 * Collects the attributes of an existing entry, then refuses it if it has one that the caller's
 * mask does not admit.
 */
#include "platform/directory_lookup.h"

#include <sys/stat.h>

#include <string_view>

namespace tw {
namespace {

bool hasHiddenName(std::string_view path) {
    // "/home/.cache/" must be judged by ".cache", not by the empty text after its last slash.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

}  // namespace

bool directoryLookup(const std::string& path, unsigned attributeMask) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    unsigned attributes = 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |= kFolder;
    }
    if (hasHiddenName(path)) {
        attributes |= kHidden;
    }
    constexpr unsigned kMaskable = kHidden | kSystem | kFolder;
    // A hidden folder has 2 | 16 = 18; with the mask 16 the bit 2 is left over, so it is not
    // found.
    return (attributes & kMaskable & ~attributeMask) == 0;
}

}  // namespace tw
