#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "monitor/by_name/entry_list.h"

namespace tw {

// The keys classification compares entries by: the trimmed name and the trimmed folder.
std::string_view nameKey(std::string_view entry);
std::string_view folderKey(std::string_view entry);
std::uint64_t textHash(std::string_view text);

// What one reading of both lists learns: the hash of every entry's trimmed name, and
// whether the whole text of an entry also stands in the other list.
struct ListFacts {
    std::vector<std::uint64_t> nameHash1;
    std::vector<std::uint64_t> nameHash2;
    std::vector<std::uint8_t> inNew;  // per baseline entry: it still stands in List2
    std::vector<std::uint8_t> inOld;  // per current entry: it already stood in List1
};

// Reads both lists once, walking them together in entryLess order (on several cores when
// they are large). Lists out of that order are read again through a sorted order of their
// positions, so any lists give the same facts.
ListFacts matchLists(const EntryList& List1, const EntryList& List2);

}  // namespace tw
