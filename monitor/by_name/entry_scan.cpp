/*
 * Each worker fills only the list at its own index, which begin() must have made first; end()
 * sorts and joins them, leaving the parts empty.
 */
#include "monitor/by_name/entry_scan.h"

#include "monitor/by_name/file_entry.h"

namespace tw {

void EntryScan::begin(unsigned workers) {
    parts_.clear();
    parts_.resize(workers);
    entries_.clear();
}

void EntryScan::take(unsigned worker, const ScannedFolder& folder) {
    EntryList& part = parts_[worker];
    for (const FolderEntry& file : folder.files) {
        part.pushFileEntry(file.name, folder.ownName, attributeNumberOf(file.mode));
    }
}

void EntryScan::end() {
    entries_ = sortedJoin(parts_);
}

}  // namespace tw
