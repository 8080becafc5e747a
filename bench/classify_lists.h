#pragma once

#include <cstddef>
#include <cstdint>

#include "monitor/by_name/entry_list.h"

namespace tw::bench {

// A baseline and the scan that follows it, both sorted as the monitor keeps them.
struct ListPair {
    EntryList baseline;
    EntryList current;
};

// `entries` entries in a tree of ten files per folder, with folder names that repeat across
// branches and file names that seldom do; then `percent` of them changed in equal parts by
// moves, copies, deletions, additions, renames and chmods. So the classification writes
// about as many lines as there are changes.
ListPair changedLists(std::size_t entries, double percent, std::uint32_t seed);

// The same baseline, with the attributes of every file changed (a chmod -R): every entry
// is gone from the scan and new to it, so the classifier indexes both lists whole.
ListPair allChangedLists(std::size_t entries, std::uint32_t seed);

// The worst shapes: one file name in `group` folders, each folder of its own name.
enum class SharedName {
    AllMoved,     // every file moved to a new folder: every pair is a moved line
    HalfDeleted,  // half the files deleted while the name stays: a quarter of the pairs
    OneFolder,    // all in one folder, half of them chmod-ed: no pair, no line
};
ListPair sharedNameLists(std::size_t group, SharedName shape);

}  // namespace tw::bench
