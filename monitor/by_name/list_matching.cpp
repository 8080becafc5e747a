#include "monitor/by_name/list_matching.h"

#include <algorithm>
#include <functional>
#include <string>

#include "monitor/by_name/change_writer.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {

std::string_view nameKey(std::string_view entry) {
    return trimBlanks(entryFields(entry).name);
}

std::string_view folderKey(std::string_view entry) {
    return trimBlanks(entryFields(entry).folder);
}

std::uint64_t textHash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

namespace {

// Below this many entries one core reads the lists faster than the hand-over to threads:
// two lists of 8,192 entries took 1.0 ms on one CPU and 1.5 ms on eight, two of 16,384
// (the minimum) 6.0 and 1.8 ms, with the numbering of classification.cpp.
constexpr std::size_t kParallelMinimum = 1 << 15;

// A list in entryLess order, as far as it is sorted: the list itself, or the list through
// a sorted order of its positions.
struct SortedView {
    const EntryList& list;
    std::vector<std::uint64_t>& nameHash;
    std::vector<std::uint8_t>& inOther;
    const std::vector<std::size_t>* order = nullptr;

    std::size_t size() const { return list.size(); }
    std::size_t position(std::size_t k) const { return order == nullptr ? k : (*order)[k]; }
    std::string_view operator[](std::size_t k) const { return list[position(k)]; }

    // Everything an entry is read for, so that its text is read once: its name's hash, and
    // whether the next one stands in order after it.
    void pass(std::size_t k, bool& inOrder) const {
        // The texts lie anywhere on the heap; asking for the ones ahead early keeps several
        // memory reads going at once.
        constexpr std::size_t kAhead = 16;
        if (k + kAhead < size()) {
            list.prefetch(position(k + kAhead));
        }
        nameHash[position(k)] = textHash(nameKey((*this)[k]));
        if (k + 1 < size() && entryLess((*this)[k + 1], (*this)[k])) {
            inOrder = false;
        }
    }
};

// Walks a[i, iEnd) and b[j, jEnd) together, passing every entry and marking those that
// stand in both.
void readSlice(const SortedView& a, std::size_t i, std::size_t iEnd, bool& aInOrder,
               const SortedView& b, std::size_t j, std::size_t jEnd, bool& bInOrder) {
    while (i < iEnd && j < jEnd) {
        const std::string_view x = a[i];
        const std::string_view y = b[j];
        if (x == y) {
            // Duplicates: every copy on either side stands in the other list.
            for (; i < iEnd && a[i] == x; ++i) {
                a.inOther[a.position(i)] = 1;
                a.pass(i, aInOrder);
            }
            for (; j < jEnd && b[j] == x; ++j) {
                b.inOther[b.position(j)] = 1;
                b.pass(j, bInOrder);
            }
        } else if (entryLess(x, y)) {
            a.pass(i++, aInOrder);
        } else {
            b.pass(j++, bInOrder);
        }
    }
    for (; i < iEnd; ++i) {
        a.pass(i, aInOrder);
    }
    for (; j < jEnd; ++j) {
        b.pass(j, bInOrder);
    }
}

// One merge of the two lists, in slices that start at a new text of `a` so that equal
// entries meet in one slice. The marks hold only if both lists were in order, as told.
void readMerged(const SortedView& a, const SortedView& b, bool& aSorted, bool& bSorted) {
    const unsigned slices = threadsFor(a.size() + b.size(), kParallelMinimum);
    std::vector<std::size_t> aStart{0};
    std::vector<std::size_t> bStart{0};
    for (unsigned t = 1; t < slices; ++t) {
        std::size_t k = std::max(a.size() * t / slices, aStart.back());
        while (k > 0 && k < a.size() && a[k] == a[k - 1]) {
            ++k;
        }
        aStart.push_back(k);
        std::size_t low = bStart.back();
        std::size_t high = b.size();
        if (k == a.size()) {
            low = high;
        }
        while (low < high) {  // the first entry of b not before a[k]
            const std::size_t middle = low + (high - low) / 2;
            if (entryLess(b[middle], a[k])) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        bStart.push_back(low);
    }
    aStart.push_back(a.size());
    bStart.push_back(b.size());
    std::vector<std::uint8_t> aInOrder(slices, 1);
    std::vector<std::uint8_t> bInOrder(slices, 1);
    runTasks(slices, [&](unsigned t) {
        bool aOk = true;
        bool bOk = true;
        readSlice(a, aStart[t], aStart[t + 1], aOk, b, bStart[t], bStart[t + 1], bOk);
        aInOrder[t] = aOk;
        bInOrder[t] = bOk;
    });
    aSorted = std::find(aInOrder.begin(), aInOrder.end(), 0) == aInOrder.end();
    bSorted = std::find(bInOrder.begin(), bInOrder.end(), 0) == bInOrder.end();
}

std::vector<std::size_t> sortedOrder(const EntryList& list) {
    std::vector<std::size_t> order(list.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(),
              [&list](std::size_t x, std::size_t y) { return entryLess(list[x], list[y]); });
    return order;
}

}  // namespace

ListFacts matchLists(const EntryList& List1, const EntryList& List2) {
    ListFacts facts;
    facts.nameHash1.resize(List1.size());
    facts.nameHash2.resize(List2.size());
    facts.inNew.assign(List1.size(), 0);
    facts.inOld.assign(List2.size(), 0);
    SortedView a{List1, facts.nameHash1, facts.inNew};
    SortedView b{List2, facts.nameHash2, facts.inOld};
    bool aSorted = true;
    bool bSorted = true;
    readMerged(a, b, aSorted, bSorted);
    if (aSorted && bSorted) {
        return facts;
    }
    // The monitor keeps both lists sorted; other callers pay for a sort of positions.
    std::vector<std::size_t> order1;
    std::vector<std::size_t> order2;
    if (!aSorted) {
        order1 = sortedOrder(List1);
        a.order = &order1;
    }
    if (!bSorted) {
        order2 = sortedOrder(List2);
        b.order = &order2;
    }
    std::fill(facts.inNew.begin(), facts.inNew.end(), 0);
    std::fill(facts.inOld.begin(), facts.inOld.end(), 0);
    readMerged(a, b, aSorted, bSorted);
    return facts;
}

}  // namespace tw
