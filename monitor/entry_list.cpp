#include "monitor/entry_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {
namespace {

// Below this size one core sorts faster than the hand-over to threads costs: 32,768 entries
// took 10.6 ms on one CPU and 10.9 ms on eight, 65,536 took 24.8 and 18.5 ms.
constexpr std::size_t kParallelSortMinimum = 1 << 16;

// How many of the first `k` entries of the merge of the sorted ranges a and b come from a.
std::size_t mergeSplit(const std::string* a, std::size_t aSize, const std::string* b,
                       std::size_t bSize, std::size_t k) {
    std::size_t low = k > bSize ? k - bSize : 0;
    std::size_t high = std::min(k, aSize);
    while (low < high) {
        const std::size_t i = low + (high - low) / 2;  // take i from a and k - i from b
        if (!entryLess(b[k - i - 1], a[i])) {
            low = i + 1;  // b's last one taken does not come before a[i]: a[i] belongs in
        } else {
            high = i;
        }
    }
    return low;
}

// Merges the neighbouring sorted runs of `from` (between `bounds`) pairwise into `to`, each
// merge cut into pieces so that `threads` threads share the round; an odd run out is moved
// as it is. Gives the bounds of the merged runs.
std::vector<std::size_t> mergeRound(EntryList& from, EntryList& to,
                                    const std::vector<std::size_t>& bounds, unsigned threads) {
    const std::size_t runs = bounds.size() - 1;
    const std::size_t pairs = runs / 2;
    const std::size_t pieces = std::max<std::size_t>(1, threads / pairs);
    // Where every piece starts in both runs, found before any entry is moved.
    struct Piece {
        std::size_t first, middle, last;  // the pair's runs
        std::size_t aBegin, aEnd, bBegin, bEnd;
    };
    std::vector<Piece> work(pairs * pieces);
    runTasks(static_cast<unsigned>(work.size()), [&](unsigned task) {
        const std::size_t pair = task / pieces;
        const std::size_t piece = task % pieces;
        Piece& p = work[task];
        p.first = bounds[2 * pair];
        p.middle = bounds[2 * pair + 1];
        p.last = bounds[2 * pair + 2];
        const std::string* a = from.data() + p.first;
        const std::string* b = from.data() + p.middle;
        const std::size_t aSize = p.middle - p.first;
        const std::size_t bSize = p.last - p.middle;
        const std::size_t begin = (aSize + bSize) * piece / pieces;
        const std::size_t end = (aSize + bSize) * (piece + 1) / pieces;
        p.aBegin = mergeSplit(a, aSize, b, bSize, begin);
        p.aEnd = mergeSplit(a, aSize, b, bSize, end);
        p.bBegin = begin - p.aBegin;
        p.bEnd = end - p.aEnd;
    });
    const auto at = [](EntryList& list, std::size_t k) {
        return std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(k));
    };
    const bool oddRun = runs % 2 == 1;
    runTasks(static_cast<unsigned>(work.size() + (oddRun ? 1 : 0)), [&](unsigned task) {
        if (task == work.size()) {
            std::copy(at(from, bounds[runs - 1]), at(from, bounds[runs]),
                      to.begin() + static_cast<std::ptrdiff_t>(bounds[runs - 1]));
            return;
        }
        const Piece& p = work[task];
        std::merge(at(from, p.first + p.aBegin), at(from, p.first + p.aEnd),
                   at(from, p.middle + p.bBegin), at(from, p.middle + p.bEnd),
                   to.begin() + static_cast<std::ptrdiff_t>(p.first + p.aBegin + p.bBegin),
                   [](const std::string& x, const std::string& y) { return entryLess(x, y); });
    });
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
        merged.push_back(bounds[i]);
    }
    if (oddRun) {
        merged.push_back(bounds[runs - 1]);
    }
    merged.push_back(bounds.back());
    return merged;
}

// Whether the list is in entryLess order, looked at in `threads` slices at once.
bool isSorted(const EntryList& list, unsigned threads) {
    std::vector<std::uint8_t> sorted(threads, 1);
    forSlices(list.size(), threads, [&](unsigned slice, std::size_t begin, std::size_t end) {
        // Each slice also compares its first entry with the one before it.
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(begin > 0 ? begin - 1 : 0);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(end);
        sorted[slice] = std::is_sorted(first, last, [](const std::string& a, const std::string& b) {
            return entryLess(a, b);
        });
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
    const auto less = [](const std::string& a, const std::string& b) { return entryLess(a, b); };
    const unsigned threads = threadsFor(list.size(), kParallelSortMinimum);
    if (isSorted(list, threads)) {
        return;
    }
    std::vector<std::size_t> bounds;
    for (unsigned i = 0; i <= threads; ++i) {
        bounds.push_back(list.size() * i / threads);
    }
    // One slice per thread, then rounds that merge neighbouring slices, each round on every
    // thread: the last round too, which a merge of whole slices would leave to one thread.
    runTasks(threads, [&](unsigned i) {
        std::sort(list.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                  list.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]), less);
    });
    EntryList other(list.size());
    EntryList* from = &list;
    EntryList* to = &other;
    while (bounds.size() > 2) {
        bounds = mergeRound(*from, *to, bounds, threads);
        std::swap(from, to);
    }
    if (from != &list) {
        list.swap(other);
    }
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
    std::inplace_merge(list.begin(), list.begin() + middle, list.end(),
                       [](const std::string& a, const std::string& b) { return entryLess(a, b); });
}

}  // namespace tw
