#pragma once

#include <string>

namespace tw {

// Attribute bits of a directory lookup. On Linux an entry is hidden when its name begins
// with "."; no entry is a system file; read-only and archive entries are always found.
enum LookupAttribute : unsigned {
    kReadOnly = 1,
    kHidden = 2,
    kSystem = 4,
    kFolder = 16,
    kArchive = 32,
};

// Normal attributes: ordinary files only.
inline constexpr unsigned kNormalLookup = 0;

// True when `path` names an existing entry that the mask admits: a hidden entry or a
// folder is found only when the mask holds that bit. Links are followed, so a link to a
// folder counts as a folder and a dangling link is not found.
bool directoryLookup(const std::string& path, unsigned attributeMask);

}  // namespace tw
