#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw {

// SkipDirs: the trimmed skip text split at ";" (the pieces themselves not trimmed).
std::vector<std::string> splitSkipText(std::string_view skipText);

// SkipDirs as the scan looks each folder up in it: the pieces trimmed of blanks once, in a
// set, so that a tree of many folders and a long skip list cost one look-up per folder.
class SkipFolders {
  public:
    SkipFolders() = default;
    explicit SkipFolders(const std::vector<std::string>& SkipDirs);

    bool empty() const { return pieces_.empty(); }

  private:
    friend bool ArrayContainsLoop(const SkipFolders& values, std::string_view target);

    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_set<std::string, TransparentHash, std::equal_to<>> pieces_;
};

// True when one piece of `values` equals `target` exactly once both are trimmed of blanks:
// Linux paths are case-sensitive, so "/x/Skip" is not "/x/skip".
bool ArrayContainsLoop(const SkipFolders& values, std::string_view target);

}  // namespace tw
