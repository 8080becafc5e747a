#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A list of file entries (the baseline List1 and the current scan List2). Any size.
using EntryList = std::vector<std::string>;

// The order of List1 and List2: ascending by the bytes with ASCII letters folded to lower
// case (as strcasecmp compares), ties broken by the exact bytes. It is a total order, so a
// list's order never depends on the order in which the file system listed the entries.
bool entryLess(std::string_view a, std::string_view b);

// Sorts a list into that order, on several cores when it is large; an already sorted list
// (a snapshot read back) costs one pass.
void sortEntries(EntryList& list);

// The entries of all `lists` (each thread's share of a scan, say) as one sorted list: each
// list sorted on a thread of its own, then all merged on all threads. The lists are left
// empty.
EntryList sortedJoin(std::vector<EntryList>& lists);

// Adds `more` to an already sorted `list`, keeping it sorted; duplicates stay.
void mergeEntries(EntryList& list, EntryList&& more);

}  // namespace tw
