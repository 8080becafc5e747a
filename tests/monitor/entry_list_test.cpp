/*
 * Checks the order of list entries at three levels: the comparison of two entries, the sort of a
 * whole list, and the merge of new entries into a sorted one. The sort is measured against the
 * standard library's sort with the same comparison, so the other tests rest on entryLess being
 * right. Entries are plain strings, and their order ignores case first.
 */
#include "monitor/entry_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tw {
namespace {

TEST(EntryLess, FoldsCaseThenBreaksTiesByBytes) {
    // Each list is in ascending order.
    const std::vector<std::vector<std::string>> orders = {
        {"a.txt; X;420", "B.txt; X;420", "c.txt; X;420"},
        {"A.TXT; X;420", "a.txt; X;420"},   // equal once folded: upper-case bytes sort first
        {"_a.txt; X;420", "a.txt; X;420"},  // folded to lower case, '_' comes before letters
        {"a.txt2; X;420", "a.txt; X;420"},  // '2' comes before ';'
        {"ab", "abc"},
        {"z.txt; X;420", "\xC3\xA9.txt; X;420"},  // bytes above ASCII sort last, unsigned
    };
    for (const auto& order : orders) {
        // Neighbours are compared both ways: the reverse must be false, or a sort could not rely
        // on the order.
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            EXPECT_TRUE(entryLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
            EXPECT_FALSE(entryLess(order[i + 1], order[i])) << order[i + 1] << " < " << order[i];
        }
    }
    EXPECT_FALSE(entryLess("same", "same"));
}

TEST(SortEntries, LargeShuffledListsSortAsOneThreadWould) {
    // The fixed seed gives the same list on each run, so a failure can be repeated.
    std::mt19937 random(7);
    EntryList list;
    for (int i = 0; i < 300000; ++i) {
        std::string name = "f" + std::to_string(random() % 50000) + ".txt";
        if (random() % 2 == 0) {
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        }
        list.push_back(name + "; D" + std::to_string(random() % 7) + ";420");
    }
    EntryList expected = list;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& a, const std::string& b) { return entryLess(a, b); });
    sortEntries(list);
    EXPECT_EQ(list, expected);
}

TEST(MergeEntries, KeepsTheListSortedWithDuplicates) {
    EntryList list = {"a; X;1", "c; X;1"};
    // The added entries come unsorted, and the second "c; X;1" must stay beside the first.
    mergeEntries(list, {"c; X;1", "B; X;1", "d; X;1"});
    EXPECT_EQ(list, (EntryList{"a; X;1", "B; X;1", "c; X;1", "c; X;1", "d; X;1"}));
    EntryList empty;
    mergeEntries(empty, {"b", "a"});
    EXPECT_EQ(empty, (EntryList{"a", "b"}));
}

}  // namespace
}  // namespace tw
