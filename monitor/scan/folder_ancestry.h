#pragma once

#include <memory>

#include "monitor/scan/file_system.h"

namespace tw {

// The folders from the root down to a folder, to recognise one that holds itself (a bind
// mount of an ancestor): links are never followed, so nothing else can make the scan loop.
struct FolderAncestry {
    FileId id;
    std::shared_ptr<const FolderAncestry> parent;  // null for the root
};

// Whether the folder `id` is one of `ancestry` (a mount loop).
inline bool meetsAncestor(const FolderAncestry* ancestry, const FileId& id) {
    for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
        if (ancestry->id == id) {
            return true;
        }
    }
    return false;
}

}  // namespace tw
