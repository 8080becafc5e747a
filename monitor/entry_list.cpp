#include "monitor/entry_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {
namespace {

// Below this size one core sorts faster than the hand-over to threads costs.
constexpr std::size_t kParallelSortMinimum = 1 << 16;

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
    if (std::is_sorted(list.begin(), list.end(), less)) {
        return;
    }
    const unsigned threads = threadsFor(list.size(), kParallelSortMinimum);
    // Sort one slice per thread, then merge neighbouring slices pairwise, in parallel.
    std::vector<std::size_t> bounds;
    for (unsigned i = 0; i <= threads; ++i) {
        bounds.push_back(list.size() * i / threads);
    }
    const auto at = [&list](std::size_t k) {
        return list.begin() + static_cast<std::ptrdiff_t>(k);
    };
    runTasks(threads, [&](unsigned i) { std::sort(at(bounds[i]), at(bounds[i + 1]), less); });
    while (bounds.size() > 2) {
        const auto pairs = static_cast<unsigned>((bounds.size() - 1) / 2);
        runTasks(pairs, [&](unsigned p) {
            std::inplace_merge(at(bounds[2 * p]), at(bounds[2 * p + 1]), at(bounds[2 * p + 2]),
                               less);
        });
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
            merged.push_back(bounds[i]);
        }
        if (bounds.size() % 2 == 0) {
            merged.push_back(bounds[bounds.size() - 2]);  // an odd slice out waits a round
        }
        merged.push_back(bounds.back());
        bounds = std::move(merged);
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
