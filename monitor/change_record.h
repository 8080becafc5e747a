#pragma once

#include <string>
#include <string_view>

namespace tw {

// One change as scripts and the journal take it, the same in both report modes. The views
// last as long as the call that hands the record over.
//
// In the by-name report a file is known by its name and its folder's own name, so `path` is
// "folder/name" there; in the precise report it is the path from the monitored directory.
struct ChangeRecord {
    std::string_view action;      // "Deleted", "Added", "Moved", "Copied", "Modified",
                                  // "Permissions", "Owner"
    std::string_view path;        // the file as it is now; for Deleted, the one that is gone
    std::string_view from;        // Moved and Copied: where it came from; empty otherwise
    std::string_view folder;      // the folder part of `path` ("" for the monitored folder)
    std::string_view name;        // the file's name
    std::string_view extension;   // what follows its last ".", empty without one
    std::string_view directory;   // the monitored directory
    std::string_view periodFrom;  // the period of the change, as the report has it
    std::string_view periodTo;
    std::string_view line;     // its notification line
    std::string_view oldMode;  // Permissions: the permission bits before and after, octal
    std::string_view newMode;
    std::string_view oldOwner;  // Owner: owner and group before and after, "alice:staff"
    std::string_view newOwner;
};

// Receives every change of a cycle as it is classified; the cycle may still end without
// reporting them (when it is stopped), so keep them until the cycle's outcome is known.
class ChangeObserver {
  public:
    virtual ~ChangeObserver() = default;
    virtual void changed(const ChangeRecord& record) = 0;
};

}  // namespace tw
