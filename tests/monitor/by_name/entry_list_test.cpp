#include "monitor/by_name/entry_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/thread_limits.h"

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
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            EXPECT_TRUE(entryLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
            EXPECT_FALSE(entryLess(order[i + 1], order[i])) << order[i + 1] << " < " << order[i];
        }
    }
    EXPECT_FALSE(entryLess("same", "same"));
}

// A list large enough to be sorted on several threads, with case-only differences and
// duplicates, and the order one thread gives it.
struct ShuffledList {
    std::vector<std::string> entries;
    std::vector<std::string> sortedEntries;
    EntryList list;
    EntryList sorted;

    explicit ShuffledList(std::size_t size) {
        std::mt19937 random(7);
        for (std::size_t i = 0; i < size; ++i) {
            std::string name = "f" + std::to_string(random() % 50000) + ".txt";
            if (random() % 2 == 0) {
                std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            }
            entries.push_back(name + "; D" + std::to_string(random() % 7) + ";420");
        }
        sortedEntries = sortedAsOneThread(entries);
        list = EntryList(entries);
        sorted = EntryList(sortedEntries);
    }

    static std::vector<std::string> sortedAsOneThread(std::vector<std::string> entries) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const std::string& a, const std::string& b) { return entryLess(a, b); });
        return entries;
    }
};

TEST(SortEntries, LargeShuffledListsSortAsOneThreadWould) {
    const ShuffledList shuffled(300000);
    // Odd and even numbers of slices, merged in rounds with an odd one out or none.
    for (const unsigned cpus : {2U, 3U, 5U, 8U}) {
        const test::FewCpus few(cpus);
        EntryList list = shuffled.list;
        sortEntries(list);
        EXPECT_EQ(list, shuffled.sorted) << cpus << " CPUs";
    }
}

// Entries alike in their first eight bytes, or shorter, in both cases, with NUL bytes and
// bytes above ASCII: sorted as entryLess orders them, by all of their bytes.
TEST(SortEntries, EntriesAlikeInTheirFirstBytesSortByAllOfThem) {
    using namespace std::string_view_literals;
    // Shorter than eight bytes (the first is empty), with NUL bytes and bytes above ASCII,
    // alike in their first eight bytes; parted by "|".
    std::vector<std::string> alike;
    for (const std::string_view entry :
         splitAt("|a|A|a\0|a\0b|ab|aB|_|z|Z|\xFF|\200abc|abcdefg|abcdefg\xFF|abcdefgh|ABCDEFGH|"
                 "abcdefgh\0|abcdefgH|abcdefghi|abcdefgh|abcdefgh; X;420|ABCDEFGH; x;420|"
                 "abcdefgh; X;42"sv,
                 '|')) {
        alike.emplace_back(entry);
    }
    const EntryList expected(ShuffledList::sortedAsOneThread(alike));
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(alike.begin(), alike.end(), random);
        EntryList list(alike);
        sortEntries(list);
        EXPECT_EQ(list, expected);
    }
}

TEST(SortEntries, FindsTheOnePairOutOfOrderWhereTheSlicesMeet) {
    const ShuffledList shuffled(200000);
    for (const unsigned cpus : {2U, 3U}) {
        const test::FewCpus few(cpus);
        std::vector<std::string> entries = shuffled.sortedEntries;
        const std::size_t boundary = entries.size() / cpus;
        std::swap(entries[boundary - 1], entries[boundary]);
        if (entries[boundary - 1] == entries[boundary]) {
            continue;  // a duplicate: still in order
        }
        EntryList list(entries);
        sortEntries(list);
        EXPECT_EQ(list, shuffled.sorted) << cpus << " CPUs";
    }
}

TEST(SortEntriesDeathTest, SortsWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator needs more address space than the test leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Large enough for two threads, small enough for the sort's lists to fit in what
            // the address space has left.
            const test::FewCpus few(2);
            ShuffledList shuffled(70000);
            if (!test::refuseNewThreads()) {
                std::exit(2);
            }
            sortEntries(shuffled.list);
            std::exit(shuffled.list == shuffled.sorted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The lists of a scan's threads, of any sizes and some empty, joined: the one list sorted,
// whether one thread sorts and merges them or several.
TEST(SortedJoin, ListsOfAnySizesJoinAsTheOneSortedList) {
    // Each list's share of the entries, in percent.
    const std::vector<std::vector<std::size_t>> shares = {
        {100}, {50, 50}, {60, 30, 10}, {0, 25, 0, 75}, {20, 20, 20, 20, 20}, {0, 100, 0},
    };
    for (const std::size_t size : {std::size_t{1000}, std::size_t{100000}}) {
        const ShuffledList shuffled(size);
        for (const auto& share : shares) {
            for (const unsigned cpus : {1U, 2U, 3U, 8U}) {
                const test::FewCpus few(cpus);
                std::vector<EntryList> lists;
                std::size_t from = 0;
                for (std::size_t i = 0; i < share.size(); ++i) {
                    const std::size_t to =
                        i + 1 == share.size() ? size : from + size * share[i] / 100;
                    lists.emplace_back(std::vector<std::string>(
                        shuffled.entries.begin() + static_cast<std::ptrdiff_t>(from),
                        shuffled.entries.begin() + static_cast<std::ptrdiff_t>(to)));
                    from = to;
                }
                EXPECT_EQ(sortedJoin(lists), shuffled.sorted)
                    << size << " entries in " << share.size() << " lists, " << cpus << " CPUs";
                EXPECT_TRUE(std::all_of(lists.begin(), lists.end(),
                                        [](const EntryList& list) { return list.empty(); }));
            }
        }
    }
    std::vector<EntryList> none(3);
    EXPECT_TRUE(sortedJoin(none).empty());
}

TEST(MergeEntries, KeepsTheListSortedWithDuplicates) {
    EntryList list = {"a; X;1", "c; X;1"};
    mergeEntries(list, {"c; X;1", "B; X;1", "d; X;1"});
    EXPECT_EQ(list, (EntryList{"a; X;1", "B; X;1", "c; X;1", "c; X;1", "d; X;1"}));
    EntryList empty;
    mergeEntries(empty, {"b", "a"});
    EXPECT_EQ(empty, (EntryList{"a", "b"}));
}

// The list keeps its entries' text in blocks that copies share: what one list adds or drops
// never shows in another, and entries of any length keep every byte.
TEST(EntryList, CopiesShareTextButNotChanges) {
    const std::string longEntry(300, 'x');      // past the one-byte length
    const std::string longerEntry(70000, 'y');  // past any block's usual size
    EntryList list = {"a.txt; X;420", "", longEntry};
    list.pushFileEntry("b.txt", "Docs", 0644);
    EntryList copy = list;
    list.push_back(longerEntry);
    copy.push_back("c.txt; Y;420");
    EXPECT_EQ(list, (EntryList{"a.txt; X;420", "", longEntry, "b.txt; Docs;420", longerEntry}));
    EXPECT_EQ(copy, (EntryList{"a.txt; X;420", "", longEntry, "b.txt; Docs;420", "c.txt; Y;420"}));

    const EntryList moved = std::move(copy);
    list.clear();
    EXPECT_EQ(moved[2], longEntry);  // the text stays while one list holds it

    // Thousands of entries fill many blocks; appending takes the other list's blocks along.
    std::vector<std::string> many;
    many.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        many.push_back("f" + std::to_string(i) + ".txt; D;420");
    }
    EntryList first(std::vector<std::string>(many.begin(), many.begin() + 5000));
    first.append(EntryList(std::vector<std::string>(many.begin() + 5000, many.end())));
    EXPECT_EQ(first, EntryList(many));
}

}  // namespace
}  // namespace tw
