#include "monitor/by_name/entry_list.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <span>
#include <utility>

#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {
namespace {

// Below this size one core sorts faster than the hand-over to threads costs: 32,768 entries
// took 10.6 ms on one CPU and 10.9 ms on eight, 65,536 took 24.8 and 18.5 ms.
constexpr std::size_t kParallelSortMinimum = 1 << 16;

using Text = EntryList::Text;

// A stretch of entries to be sorted, in the list being sorted or in another one.
using Run = std::span<const Text>;

std::string_view textOf(Text text) {
    return EntryList::textOf(text);
}

bool comesBefore(Text a, Text b) {
    return entryLess(textOf(a), textOf(b));
}

// An entry as the sort sees it: its first eight bytes, folded to lower case, as one number
// that orders like them, and where the entry is. Most comparisons then need not read the
// text, which lies wherever the scan made it; only entries of one prefix are compared by
// their text.
struct SortKey {
    std::uint64_t prefix;
    Text entry;
};
using Keys = std::vector<SortKey>;
using KeyRun = std::span<const SortKey>;

// Shorter entries are padded with zero bytes, which no byte comes before: a prefix that is
// less belongs to an entry that is less.
std::uint64_t prefixOf(std::string_view entry) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char byte = i < entry.size() ? foldCase(entry[i]) : '\0';
        prefix = prefix << 8 | static_cast<unsigned char>(byte);
    }
    return prefix;
}

bool keyBefore(const SortKey& a, const SortKey& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : comesBefore(a.entry, b.entry);
}

// The keys of a run's entries in entry order: sorted by prefix, then each stretch of one
// prefix by the text (a million entries on two CPUs: 135 ms, where sorting the entries by
// their text took 250).
Keys sortedKeys(Run run) {
    Keys keys;
    keys.reserve(run.size());
    for (const Text entry : run) {
        keys.push_back({prefixOf(textOf(entry)), entry});
    }
    std::sort(keys.begin(), keys.end(),
              [](const SortKey& a, const SortKey& b) { return a.prefix < b.prefix; });
    for (auto first = keys.begin(); first != keys.end();) {
        const auto last = std::find_if(
            first, keys.end(), [&](const SortKey& key) { return key.prefix != first->prefix; });
        std::sort(first, last,
                  [](const SortKey& a, const SortKey& b) { return comesBefore(a.entry, b.entry); });
        first = last;
    }
    return keys;
}

// How far ahead a merge asks for the entries it is about to compare: they lie where the
// scan made them, in no order of the list's, and a merge that waits for each one took three
// times as long.
constexpr std::size_t kReadAhead = 16;

void readAhead(KeyRun run, std::size_t at) {
    if (at + kReadAhead < run.size()) {
        __builtin_prefetch(run[at + kReadAhead].entry);
    }
}

// Hands the merge of the sorted runs a and b to put(key), in order.
template <class Put>
void mergeTwo(KeyRun a, KeyRun b, const Put& put) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        readAhead(a, i);
        readAhead(b, j);
        put(keyBefore(b[j], a[i]) ? b[j++] : a[i++]);
    }
    for (; i < a.size(); ++i) {
        readAhead(a, i);
        put(a[i]);
    }
    for (; j < b.size(); ++j) {
        readAhead(b, j);
        put(b[j]);
    }
}

// Puts the entries of the sorted runs into `out`, in order: from the run whose next key comes
// first, as long as more than two have entries left, then from those two head to head.
void mergeInto(const std::vector<KeyRun>& runs, Text* out) {
    const auto place = [&](const SortKey& key) { *out++ = key.entry; };
    std::vector<std::size_t> next(runs.size(), 0);
    const auto after = [&](std::size_t r, std::size_t s) {
        return keyBefore(runs[s][next[s]], runs[r][next[r]]);
    };
    std::vector<std::size_t> heads;  // a heap of the runs with entries left, by their next key
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!runs[r].empty()) {
            heads.push_back(r);
        }
    }
    std::make_heap(heads.begin(), heads.end(), after);
    while (heads.size() > 2) {
        std::pop_heap(heads.begin(), heads.end(), after);
        const std::size_t r = heads.back();
        readAhead(runs[r], next[r]);
        place(runs[r][next[r]++]);
        if (next[r] < runs[r].size()) {
            std::push_heap(heads.begin(), heads.end(), after);
        } else {
            heads.pop_back();
        }
    }
    const auto rest = [&](std::size_t at) {
        return at < heads.size() ? runs[heads[at]].subspan(next[heads[at]]) : KeyRun();
    };
    mergeTwo(rest(0), rest(1), place);
}

// Puts the entries of all runs, in order, into `out` (as many places as entries): the keys of
// each run sorted, `threads` runs at a time and the longest first, then merged in one pass,
// cut into a piece per thread where the longest run's keys cut it evenly.
// keyed(r), when given, is told once run r's entries are in its keys: its own room may go.
void sortInto(const std::vector<Run>& runs, Text* out, unsigned threads,
              const std::function<void(std::size_t)>& keyed = {}) {
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return runs[a].size() > runs[b].size(); });
    std::vector<Keys> sorted(runs.size());
    std::atomic<std::size_t> next{0};
    runTasks(static_cast<unsigned>(std::min<std::size_t>(threads, runs.size())), [&](unsigned) {
        for (std::size_t i = next++; i < runs.size(); i = next++) {
            sorted[order[i]] = sortedKeys(runs[order[i]]);
            if (keyed) {
                keyed(order[i]);
            }
        }
    });
    if (runs.empty()) {
        return;
    }
    // Where each piece begins in each run: before the first key that is not less than the
    // longest run's key at that piece's share of it.
    const Keys& longest = sorted[order.front()];
    std::vector<std::vector<std::size_t>> cuts(threads + 1, std::vector<std::size_t>(runs.size()));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (unsigned piece = 1; piece < threads; ++piece) {
            const SortKey& splitter = longest[longest.size() * piece / threads];
            cuts[piece][r] = static_cast<std::size_t>(
                std::lower_bound(sorted[r].begin(), sorted[r].end(), splitter, keyBefore) -
                sorted[r].begin());
        }
        cuts[threads][r] = sorted[r].size();
    }
    runTasks(threads, [&](unsigned piece) {
        std::vector<KeyRun> pieces;
        std::size_t at = 0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            at += cuts[piece][r];
            pieces.push_back(
                KeyRun(sorted[r]).subspan(cuts[piece][r], cuts[piece + 1][r] - cuts[piece][r]));
        }
        mergeInto(pieces, out + at);
    });
}

// Whether the entries are in entryLess order, looked at in `threads` slices at once.
bool isSorted(const std::vector<Text>& list, unsigned threads) {
    std::vector<std::uint8_t> sorted(threads, 1);
    forSlices(list.size(), threads, [&](unsigned slice, std::size_t begin, std::size_t end) {
        // Each slice also compares its first entry with the one before it.
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(begin > 0 ? begin - 1 : 0);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(end);
        sorted[slice] = std::is_sorted(first, last, comesBefore);
    });
    return std::find(sorted.begin(), sorted.end(), 0) == sorted.end();
}

// A list's blocks grow with it, an eighth of what it holds so far, between these sizes: the
// scan's lists, one per worker, waste little when small, and a large list needs few blocks.
constexpr std::size_t kSmallestBlock = std::size_t{16} << 10;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

// An entry's text is kept after its length: one byte, or 0xFF and four bytes for a long one.
constexpr std::size_t kLongLength = 0xFF;

std::size_t lengthBytes(std::size_t length) {
    return length < kLongLength ? 1 : 1 + sizeof(std::uint32_t);
}

char* putLength(char* at, std::size_t length) {
    if (length < kLongLength) {
        *at = static_cast<char>(length);
        return at + 1;
    }
    *at = static_cast<char>(kLongLength);
    const auto longLength = static_cast<std::uint32_t>(length);
    std::memcpy(at + 1, &longLength, sizeof longLength);
    return at + 1 + sizeof longLength;
}

}  // namespace

EntryList::EntryList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) {
        push_back(entry);
    }
}

EntryList::EntryList(const std::vector<std::string>& entries) {
    reserve(entries.size());
    for (const std::string& entry : entries) {
        push_back(entry);
    }
}

EntryList::EntryList(const EntryList& other)
    : entries_(other.entries_), blocks_(other.blocks_), blockBytes_(other.blockBytes_) {}

EntryList& EntryList::operator=(const EntryList& other) {
    if (this != &other) {
        entries_ = other.entries_;
        blocks_ = other.blocks_;
        blockBytes_ = other.blockBytes_;
        free_ = nullptr;  // the blocks are shared now: new entries go to a block of its own
        freeLeft_ = 0;
    }
    return *this;
}

EntryList::EntryList(EntryList&& other) noexcept
    : entries_(std::move(other.entries_)),
      blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      freeLeft_(std::exchange(other.freeLeft_, 0)),
      blockBytes_(std::exchange(other.blockBytes_, 0)) {
    other.clear();
}

EntryList& EntryList::operator=(EntryList&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        blocks_ = std::move(other.blocks_);
        free_ = std::exchange(other.free_, nullptr);
        freeLeft_ = std::exchange(other.freeLeft_, 0);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        other.clear();
    }
    return *this;
}

char* EntryList::room(std::size_t bytes) {
    if (freeLeft_ < bytes) {
        const std::size_t size =
            std::max(bytes, std::clamp(blockBytes_ / 8, kSmallestBlock, kLargestBlock));
        blocks_.push_back({std::make_shared_for_overwrite<char[]>(size), size});
        blockBytes_ += size;
        free_ = blocks_.back().bytes.get();
        freeLeft_ = size;
    }
    char* at = free_;
    free_ += bytes;
    freeLeft_ -= bytes;
    return at;
}

void EntryList::push_back(std::string_view entry) {
    char* at = room(lengthBytes(entry.size()) + entry.size());
    entries_.push_back(at);
    std::memcpy(putLength(at, entry.size()), entry.data(), entry.size());
}

void EntryList::pushFileEntry(std::string_view fileName, std::string_view folderName,
                              unsigned attributeNumber) {
    char number[16];
    const auto digits = static_cast<std::size_t>(
        std::to_chars(number, number + sizeof number, attributeNumber).ptr - number);
    const std::size_t length = fileName.size() + 2 + folderName.size() + 1 + digits;
    char* at = room(lengthBytes(length) + length);
    entries_.push_back(at);
    char* text = putLength(at, length);
    text = std::copy(fileName.begin(), fileName.end(), text);
    *text++ = ';';
    *text++ = ' ';
    text = std::copy(folderName.begin(), folderName.end(), text);
    *text++ = ';';
    std::memcpy(text, number, digits);
}

void EntryList::clear() {
    std::vector<Text>().swap(entries_);
    blocks_.clear();
    free_ = nullptr;
    freeLeft_ = 0;
    blockBytes_ = 0;
}

void EntryList::append(EntryList&& more) {
    if (empty() && blocks_.empty()) {
        *this = std::move(more);
        return;
    }
    entries_.insert(entries_.end(), more.entries_.begin(), more.entries_.end());
    takeBlocks(std::move(more.blocks_));
    more.clear();
}

void EntryList::takeBlocks(std::vector<Block>&& blocks) {
    for (Block& block : blocks) {
        blockBytes_ += block.size;
        blocks_.push_back(std::move(block));
    }
    blocks.clear();
}

bool operator==(const EntryList& a, const EntryList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Lists that share their text (a copy, the baseline adopted) share the pointers too.
        if (a.entries_[k] != b.entries_[k] && a[k] != b[k]) {
            return false;
        }
    }
    return true;
}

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
    std::vector<Text>& entries = list.entries_;
    const unsigned threads = threadsFor(entries.size(), kParallelSortMinimum);
    if (isSorted(entries, threads)) {
        return;
    }
    // A slice per thread, each sorted on its own, then all merged at once, a piece of the
    // merge per thread.
    std::vector<Run> slices;
    for (unsigned i = 0; i < threads; ++i) {
        const std::size_t begin = entries.size() * i / threads;
        slices.emplace_back(entries.data() + begin, entries.size() * (i + 1) / threads - begin);
    }
    std::vector<Text> sorted(entries.size());
    sortInto(slices, sorted.data(), threads);
    entries.swap(sorted);
}

EntryList sortedJoin(std::vector<EntryList>& lists) {
    std::vector<Run> runs;
    std::vector<std::vector<Text>*> runEntries;
    std::size_t total = 0;
    for (EntryList& list : lists) {
        if (!list.empty()) {
            runs.emplace_back(list.entries_.data(), list.entries_.size());
            runEntries.push_back(&list.entries_);
            total += list.size();
        }
    }
    EntryList joined;
    joined.entries_.resize(total);
    // Each part's pointers go once its keys hold them, so that the join does not hold the
    // pointers, the keys and the joined pointers of every entry at once.
    sortInto(runs, joined.entries_.data(), threadsFor(total, kParallelSortMinimum),
             [&](std::size_t r) { std::vector<Text>().swap(*runEntries[r]); });
    for (EntryList& list : lists) {
        joined.takeBlocks(std::move(list.blocks_));
        list = EntryList();
    }
    return joined;
}

void mergeEntries(EntryList& list, EntryList&& more) {
    sortEntries(more);
    if (list.empty()) {
        list = std::move(more);
        return;
    }
    std::vector<Text>& entries = list.entries_;
    const auto middle = static_cast<std::ptrdiff_t>(entries.size());
    entries.insert(entries.end(), more.entries_.begin(), more.entries_.end());
    std::inplace_merge(entries.begin(), entries.begin() + middle, entries.end(), comesBefore);
    list.takeBlocks(std::move(more.blocks_));
    more = EntryList();
}

}  // namespace tw
