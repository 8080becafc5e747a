#include "monitor/entry_list.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {
namespace {

// Below this size one core sorts faster than the hand-over to threads costs: 32,768 entries
// took 10.6 ms on one CPU and 10.9 ms on eight, 65,536 took 24.8 and 18.5 ms.
constexpr std::size_t kParallelSortMinimum = 1 << 16;

// A sorted stretch of entries, in the list being sorted or in another one.
using Run = std::span<std::string>;

// How far ahead a merge asks for the texts of the entries it is about to compare: they lie
// where the scan made them, in no order of the list's, and a merge that waits for each one
// took three times as long.
constexpr std::size_t kReadAhead = 16;

bool comesBefore(const std::string& a, const std::string& b) {
    return entryLess(a, b);
}

// How many of the first `k` entries of the merge of the sorted runs a and b come from a.
std::size_t mergeSplit(Run a, Run b, std::size_t k) {
    std::size_t low = k > b.size() ? k - b.size() : 0;
    std::size_t high = std::min(k, a.size());
    while (low < high) {
        const std::size_t i = low + (high - low) / 2;  // take i from a and k - i from b
        if (!comesBefore(b[k - i - 1], a[i])) {
            low = i + 1;  // b's last one taken does not come before a[i]: a[i] belongs in
        } else {
            high = i;
        }
    }
    return low;
}

// Moves the merge of a and b to `out`; of equal entries, a's first.
void mergeInto(Run a, Run b, std::string* out) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (i + kReadAhead < a.size()) {
            __builtin_prefetch(a[i + kReadAhead].data());
        }
        if (j + kReadAhead < b.size()) {
            __builtin_prefetch(b[j + kReadAhead].data());
        }
        *out++ = comesBefore(b[j], a[i]) ? std::move(b[j++]) : std::move(a[i++]);
    }
    out = std::move(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(), out);
    std::move(b.begin() + static_cast<std::ptrdiff_t>(j), b.end(), out);
}

// Merges neighbouring runs pairwise into `to`, one after another from its start, each merge
// cut into pieces so that `threads` threads share the round; an odd run out is moved as it
// is. Gives the merged runs.
std::vector<Run> mergeRound(const std::vector<Run>& runs, EntryList& to, unsigned threads) {
    const std::size_t pairs = runs.size() / 2;
    const std::size_t pieces = std::max<std::size_t>(1, threads / pairs);
    std::vector<Run> merged;
    for (std::size_t i = 0, at = 0; i < runs.size(); i += 2) {
        const std::size_t size = runs[i].size() + (i + 1 < runs.size() ? runs[i + 1].size() : 0);
        merged.emplace_back(to.data() + at, size);
        at += size;
    }
    // Where every piece starts in both runs of its pair, found before any entry is moved.
    std::vector<std::size_t> fromA(pairs * (pieces + 1));
    runTasks(static_cast<unsigned>(pairs * pieces), [&](unsigned task) {
        const std::size_t pair = task / pieces;
        const std::size_t piece = task % pieces;
        const Run a = runs[2 * pair];
        const Run b = runs[2 * pair + 1];
        fromA[pair * (pieces + 1) + piece] = mergeSplit(a, b, merged[pair].size() * piece / pieces);
        if (piece + 1 == pieces) {
            fromA[pair * (pieces + 1) + pieces] = a.size();
        }
    });
    const bool oddRun = runs.size() % 2 == 1;
    runTasks(static_cast<unsigned>(pairs * pieces + (oddRun ? 1 : 0)), [&](unsigned task) {
        if (task == pairs * pieces) {
            std::move(runs.back().begin(), runs.back().end(), merged.back().begin());
            return;
        }
        const std::size_t pair = task / pieces;
        const std::size_t piece = task % pieces;
        const std::size_t begin = merged[pair].size() * piece / pieces;
        const std::size_t end = merged[pair].size() * (piece + 1) / pieces;
        const std::size_t aBegin = fromA[pair * (pieces + 1) + piece];
        const std::size_t aEnd = fromA[pair * (pieces + 1) + piece + 1];
        mergeInto(runs[2 * pair].subspan(aBegin, aEnd - aBegin),
                  runs[2 * pair + 1].subspan(begin - aBegin, end - begin - (aEnd - aBegin)),
                  merged[pair].data() + begin);
    });
    return merged;
}

// Merges sorted runs that lie in `list` round after round until one is left, each round
// into the other of `list` and a spare list; `list` ends holding them all.
void mergeRuns(std::vector<Run> runs, EntryList& list, unsigned threads) {
    EntryList spare;
    EntryList* to = &spare;
    while (runs.size() > 1) {
        to->resize(list.size());
        runs = mergeRound(runs, *to, threads);
        to = to == &list ? &spare : &list;
    }
    if (to == &list) {
        list.swap(spare);  // the last round went to the spare
    }
}

// Sorts each run, `threads` at a time, the longest first.
void sortRuns(std::vector<Run> runs, unsigned threads) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.size() > b.size(); });
    std::atomic<std::size_t> next{0};
    runTasks(static_cast<unsigned>(std::min<std::size_t>(threads, runs.size())), [&](unsigned) {
        for (std::size_t i = next++; i < runs.size(); i = next++) {
            std::sort(runs[i].begin(), runs[i].end(), comesBefore);
        }
    });
}

// Whether the list is in entryLess order, looked at in `threads` slices at once.
bool isSorted(const EntryList& list, unsigned threads) {
    std::vector<std::uint8_t> sorted(threads, 1);
    forSlices(list.size(), threads, [&](unsigned slice, std::size_t begin, std::size_t end) {
        // Each slice also compares its first entry with the one before it.
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(begin > 0 ? begin - 1 : 0);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(end);
        sorted[slice] = std::is_sorted(first, last, comesBefore);
    });
    return std::find(sorted.begin(), sorted.end(), 0) == sorted.end();
}

}  // namespace

bool entryLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    // Bytes that are the same in both decide nothing: pass over them eight at a time.
    std::size_t same = 0;
    for (std::uint64_t x = 0, y = 0; same + 8 <= common; same += 8) {
        std::memcpy(&x, a.data() + same, 8);
        std::memcpy(&y, b.data() + same, 8);
        if (x != y) {
            break;
        }
    }
    for (std::size_t i = same; i < common; ++i) {
        const char x = foldCase(a[i]);
        const char y = foldCase(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return std::memcmp(a.data() + same, b.data() + same, common - same) < 0;
}

void sortEntries(EntryList& list) {
    const unsigned threads = threadsFor(list.size(), kParallelSortMinimum);
    if (isSorted(list, threads)) {
        return;
    }
    // One slice per thread, then rounds that merge neighbouring slices, each round on every
    // thread: the last round too, which a merge of whole slices would leave to one thread.
    std::vector<Run> slices;
    for (unsigned i = 0; i < threads; ++i) {
        const std::size_t begin = list.size() * i / threads;
        slices.emplace_back(list.data() + begin, list.size() * (i + 1) / threads - begin);
    }
    sortRuns(slices, threads);
    mergeRuns(std::move(slices), list, threads);
}

EntryList sortedJoin(std::vector<EntryList>& lists) {
    std::vector<Run> runs;
    std::size_t total = 0;
    for (EntryList& list : lists) {
        if (!list.empty()) {
            runs.emplace_back(list.data(), list.size());
            total += list.size();
        }
    }
    const unsigned threads = threadsFor(total, kParallelSortMinimum);
    sortRuns(runs, threads);
    if (runs.size() <= 1) {
        for (EntryList& list : lists) {
            if (!list.empty()) {
                return std::move(list);
            }
        }
        return {};
    }
    // The first round takes the entries out of the lists, which then go; the others merge
    // within the joined list.
    EntryList joined(total);
    runs = mergeRound(runs, joined, threads);
    for (EntryList& list : lists) {
        EntryList().swap(list);
    }
    mergeRuns(std::move(runs), joined, threads);
    return joined;
}

void mergeEntries(EntryList& list, EntryList&& more) {
    sortEntries(more);
    if (list.empty()) {
        list = std::move(more);
        return;
    }
    const auto middle = static_cast<std::ptrdiff_t>(list.size());
    list.insert(list.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
    std::inplace_merge(list.begin(), list.begin() + middle, list.end(), comesBefore);
}

}  // namespace tw
