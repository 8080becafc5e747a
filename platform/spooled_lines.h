#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"

namespace tw {

// Lines appended in order and read back in order, as the notification lines (List3) and
// the report rows (List4) are. The first megabyte stays in memory; beyond it the
// lines go to an unnamed temporary file, so that a cycle that finds millions of changes
// holds a bounded part of them, however many there are. When no temporary file can be
// made or written, the lines stay in memory: nothing is lost. Lines may hold any bytes.
class SpooledLines {
  public:
    class Reader;
    class const_iterator;
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = std::size_t;

    // At most this much of the lines stays in memory before they go to the file.
    static constexpr std::size_t kMemoryBound = std::size_t{1} << 20;

    SpooledLines() = default;
    SpooledLines(std::initializer_list<std::string_view> lines);
    // A list of lines kept as such (implicit, as the vector is a list of lines too).
    SpooledLines(const std::vector<std::string>& lines);  // NOLINT(google-explicit-constructor)
    SpooledLines(SpooledLines&& other) noexcept;
    SpooledLines& operator=(SpooledLines&& other) noexcept;
    SpooledLines(const SpooledLines&) = delete;
    SpooledLines& operator=(const SpooledLines&) = delete;
    ~SpooledLines();

    void push_back(std::string_view line);
    // Puts `lines` before all the others, in their order.
    void prepend(std::vector<std::string> lines);
    void clear();

    std::size_t size() const { return first_.size() + count_; }
    bool empty() const { return size() == 0; }

    // Calls visit(line) for every line in order; a line's view lasts until the next call.
    // Fails only when the temporary file cannot be read back.
    template <class Visit>
    IoResult forEach(Visit&& visit) const;

    std::vector<std::string> toVector() const;
    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const SpooledLines& lines, const std::vector<std::string>& other);

  private:
    void spill();

    std::vector<std::string> first_;  // the lines put before all others
    std::string memory_;              // the latest lines, each as a length and its bytes
    int file_ = -1;                   // the earlier ones, the same way
    std::uint64_t fileSize_ = 0;
    std::size_t count_ = 0;    // lines in the file and in memory
    bool memoryOnly_ = false;  // the file failed once: keep everything in memory
};

// Reads the lines of a SpooledLines in order; the list must not change meanwhile.
class SpooledLines::Reader {
  public:
    explicit Reader(const SpooledLines& lines) : lines_(&lines) {}
    // The next line; false at the end or at a read error.
    bool next(std::string_view& line);
    const IoResult& error() const { return error_; }

  private:
    bool record(std::string_view bytes, std::size_t& at, std::string_view& line);
    bool fillBlock();

    const SpooledLines* lines_;
    std::size_t first_ = 0;       // lines of first_ read
    std::uint64_t fileRead_ = 0;  // bytes of the file read into the block
    std::string block_;
    std::size_t blockAt_ = 0;
    std::size_t memoryAt_ = 0;
    IoResult error_;
};

template <class Visit>
IoResult SpooledLines::forEach(Visit&& visit) const {
    Reader reader(*this);
    std::string_view line;
    while (reader.next(line)) {
        visit(line);
    }
    return reader.error();
}

// The lines one by one, for tests and small lists; an input iterator.
class SpooledLines::const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;  // the end
    explicit const_iterator(const SpooledLines& lines);

    reference operator*() const { return cursor_->line; }
    pointer operator->() const { return &cursor_->line; }
    const_iterator& operator++();
    const_iterator operator++(int) {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.atEnd() == b.atEnd();
    }

  private:
    struct Cursor {
        explicit Cursor(const SpooledLines& lines) : reader(lines) {}
        Reader reader;
        std::string line;
        bool done = false;
    };
    bool atEnd() const { return cursor_ == nullptr || cursor_->done; }

    std::shared_ptr<Cursor> cursor_;
};

}  // namespace tw
