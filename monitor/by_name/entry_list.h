#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A list of file entries (the baseline List1 and the current scan List2), of any size. The
// entries' text lies in large blocks that the list shares with its copies, each entry a
// pointer to its text: a million entries hold their text and 8 bytes each, where a string
// per entry held 32 bytes and an allocation of its own. A copy shares the text and copies
// the pointers; each list writes only into blocks it made itself, so copies never see each
// other's changes.
class EntryList {
  public:
    class const_iterator;
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    EntryList() = default;
    EntryList(std::initializer_list<std::string_view> entries);
    explicit EntryList(const std::vector<std::string>& entries);
    EntryList(const EntryList& other);
    EntryList& operator=(const EntryList& other);
    EntryList(EntryList&& other) noexcept;
    EntryList& operator=(EntryList&& other) noexcept;
    ~EntryList() = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view operator[](std::size_t k) const { return textOf(entries_[k]); }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const;
    const_iterator end() const;

    void push_back(std::string_view entry);
    // A tracked file's entry (makeFileEntry's text), made in place.
    void pushFileEntry(std::string_view fileName, std::string_view folderName,
                       unsigned attributeNumber);
    void reserve(std::size_t entries) { entries_.reserve(entries); }
    void clear();
    // The entries of `more` after these, in their order; their text is taken over as it is.
    void append(EntryList&& more);

    // Asks for the text of entry `k` ahead of its use: the text of a sorted list lies in
    // the order the scan made it, not the list's.
    void prefetch(std::size_t k) const { __builtin_prefetch(entries_[k]); }

    friend bool operator==(const EntryList& a, const EntryList& b);
    friend void sortEntries(EntryList& list);
    friend EntryList sortedJoin(std::vector<EntryList>& lists);
    friend void mergeEntries(EntryList& list, EntryList&& more);

    // An entry: its text, after its length in one byte (or 0xFF and four bytes).
    using Text = const char*;
    static std::string_view textOf(Text text);

  private:
    struct Block {
        std::shared_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    char* room(std::size_t bytes);
    void takeBlocks(std::vector<Block>&& blocks);

    std::vector<Text> entries_;
    std::vector<Block> blocks_;
    char* free_ = nullptr;  // the unused end of the last block, if this list made it
    std::size_t freeLeft_ = 0;
    std::size_t blockBytes_ = 0;
};

class EntryList::const_iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    explicit const_iterator(const Text* at) : at_(at) {}

    std::string_view operator*() const { return textOf(*at_); }
    std::string_view operator[](difference_type k) const { return textOf(at_[k]); }
    const_iterator& operator++() {
        ++at_;
        return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
        --at_;
        return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type k) {
        at_ += k;
        return *this;
    }
    const_iterator& operator-=(difference_type k) {
        at_ -= k;
        return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type k) { return i += k; }
    friend const_iterator operator+(difference_type k, const_iterator i) { return i += k; }
    friend const_iterator operator-(const_iterator i, difference_type k) { return i -= k; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.at_ - b.at_; }
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

  private:
    const Text* at_ = nullptr;
};

inline EntryList::const_iterator EntryList::begin() const {
    return const_iterator(entries_.data());
}
inline EntryList::const_iterator EntryList::end() const {
    return const_iterator(entries_.data() + entries_.size());
}

inline std::string_view EntryList::textOf(Text text) {
    const auto length = static_cast<unsigned char>(*text);
    if (length < 0xFF) {
        return {text + 1, length};
    }
    std::uint32_t longLength = 0;
    __builtin_memcpy(&longLength, text + 1, sizeof longLength);
    return {text + 1 + sizeof longLength, longLength};
}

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
