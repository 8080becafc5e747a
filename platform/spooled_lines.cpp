/*
 * Packs lines as length-prefixed records into a memory buffer and, when the buffer reaches its
 * bound, appends it whole to an unnamed temporary file and empties it. Order follows from place:
 * the prepended lines come first, then the file, then the buffer, and the Reader walks the three
 * in that order. forEach() and the iterators both read through the Reader. Once the file cannot be
 * made or written, the buffer just grows, and what the file already holds is still read before it.
 */
#include "platform/spooled_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tw {
namespace {

// A line as it is kept: its length in four bytes, then its bytes.
constexpr std::size_t kLengthBytes = 4;

// The file is read back this much at a time.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// The length goes in the machine's own byte order, as the same process reads it back: "abc" takes
// 4 + 3 = 7 bytes. No separator is needed, so a line may hold line breaks.
void appendRecord(std::string& to, std::string_view line) {
    const auto length = static_cast<std::uint32_t>(line.size());
    char bytes[kLengthBytes];
    std::memcpy(bytes, &length, kLengthBytes);
    to.append(bytes, kLengthBytes);
    to.append(line);
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// An unnamed file, gone with its last descriptor; -1 when none can be made.
int openUnnamedFile() {
    const std::string folder = temporaryFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string path = folder + "/treewarden-lines.XXXXXX";
    // mkostemp() writes the name it chose over the X's, so unlink() gets the real name.
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(path.c_str());
    }
    return fd;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written =
            retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        // A write of 0 bytes counts as a failure too, or the loop could go round without end.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

SpooledLines::SpooledLines(std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) {
        push_back(line);
    }
}

SpooledLines::SpooledLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        push_back(line);
    }
}

SpooledLines::SpooledLines(SpooledLines&& other) noexcept
    : first_(std::move(other.first_)),
      memory_(std::move(other.memory_)),
      file_(other.file_),
      fileSize_(other.fileSize_),
      count_(other.count_),
      memoryOnly_(other.memoryOnly_) {
    // The descriptor belongs to this object now: without the -1, other.clear() would close it
    // under its new owner.
    other.file_ = -1;
    other.clear();
}

SpooledLines& SpooledLines::operator=(SpooledLines&& other) noexcept {
    if (this != &other) {
        clear();
        first_ = std::move(other.first_);
        memory_ = std::move(other.memory_);
        // clear() has left file_ at -1, so the swap hands that to `other`, whose clear() then has
        // no file to close.
        std::swap(file_, other.file_);
        fileSize_ = other.fileSize_;
        count_ = other.count_;
        memoryOnly_ = other.memoryOnly_;
        other.clear();
    }
    return *this;
}

SpooledLines::~SpooledLines() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

void SpooledLines::push_back(std::string_view line) {
    appendRecord(memory_, line);
    ++count_;
    if (memory_.size() >= kMemoryBound && !memoryOnly_) {
        spill();
    }
}

void SpooledLines::prepend(std::vector<std::string> lines) {
    // A later call goes before an earlier one: prepend({"a"}) and then prepend({"b"}) read back as
    // b, a. count_ stays, as size() adds first_ itself.
    lines.insert(lines.end(), std::make_move_iterator(first_.begin()),
                 std::make_move_iterator(first_.end()));
    first_ = std::move(lines);
}

void SpooledLines::clear() {
    first_.clear();
    memory_.clear();
    // clear() on a string keeps its capacity, which serves the next fill; a buffer that grew past
    // twice the bound is given back by the swap.
    if (memory_.capacity() > kMemoryBound * 2) {
        std::string().swap(memory_);
    }
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    fileSize_ = 0;
    count_ = 0;
    memoryOnly_ = false;
}

void SpooledLines::spill() {
    if (file_ < 0) {
        file_ = openUnnamedFile();
    }
    if (file_ < 0 || !writeAll(file_, memory_)) {
        // Whatever went out part-way lies beyond fileSize_, where nothing reads: the lines
        // stay in memory from now on.
        memoryOnly_ = true;
        return;
    }
    fileSize_ += memory_.size();
    memory_.clear();
}

std::vector<std::string> SpooledLines::toVector() const {
    std::vector<std::string> lines;
    lines.reserve(size());
    forEach([&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

SpooledLines::const_iterator SpooledLines::begin() const {
    return const_iterator(*this);
}

SpooledLines::const_iterator SpooledLines::end() const {
    return {};
}

bool operator==(const SpooledLines& lines, const std::vector<std::string>& other) {
    if (lines.size() != other.size()) {
        return false;
    }
    std::size_t k = 0;
    bool same = true;
    lines.forEach([&](std::string_view line) { same = same && line == other[k++]; });
    // k counts the lines compared: a read error ends the visits early and leaves it short of
    // other.size(), so a list read only in part is not equal.
    return same && k == other.size();
}

bool SpooledLines::Reader::next(std::string_view& line) {
    if (first_ < lines_->first_.size()) {
        line = lines_->first_[first_++];
        return true;
    }
    if (!error_.ok()) {
        return false;
    }
    // The file's lines, then those in memory.
    while (fileRead_ < lines_->fileSize_ || blockAt_ < block_.size()) {
        // A record cut by the end of the block does not count yet: fillBlock() brings more bytes
        // and the loop tries again, as often as a long line needs.
        if (record(block_, blockAt_, line)) {
            return true;
        }
        if (!fillBlock()) {
            return false;
        }
    }
    return record(lines_->memory_, memoryAt_, line);
}

// Moves `at` only past a whole record. The four length bytes are checked first, so that the second
// subtraction cannot wrap below zero: with 10 bytes and `at` 7, 3 are left and the answer is
// false.
bool SpooledLines::Reader::record(std::string_view bytes, std::size_t& at, std::string_view& line) {
    if (bytes.size() - at < kLengthBytes) {
        return false;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, kLengthBytes);
    if (bytes.size() - at - kLengthBytes < length) {
        return false;
    }
    line = bytes.substr(at + kLengthBytes, length);
    at += kLengthBytes + length;
    return true;
}

// Keeps the unread part of the block and reads on, at least a block's worth.
bool SpooledLines::Reader::fillBlock() {
    // This moves the bytes that the last line's view points at, which is why a view lasts only
    // until the next call.
    block_.erase(0, blockAt_);
    blockAt_ = 0;
    const std::uint64_t left = lines_->fileSize_ - fileRead_;
    if (left == 0) {
        // The file ended inside a line: it was cut short behind our back.
        error_ = IoError{"read", "a temporary file of change lines", EIO};
        return false;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBlock));
    const std::size_t kept = block_.size();
    block_.resize(kept + want);
    std::size_t got = 0;
    while (got < want) {
        // pread() leaves the descriptor's own position alone, so spill() can still append at the
        // right place after a reading.
        const auto read = retryOnInterrupt([&] {
            return ::pread(lines_->file_, block_.data() + kept + got, want - got,
                           static_cast<off_t>(fileRead_ + got));
        });
        if (read <= 0) {
            if (read == 0) {
                errno = EIO;
            }
            error_ = lastIoError("read", "a temporary file of change lines");
            return false;
        }
        got += static_cast<std::size_t>(read);
    }
    fileRead_ += want;
    return true;
}

SpooledLines::const_iterator::const_iterator(const SpooledLines& lines)
    : cursor_(std::make_shared<Cursor>(lines)) {
    // Loads the first line at once; an empty list is done here already and so equals end().
    ++*this;
}

SpooledLines::const_iterator& SpooledLines::const_iterator::operator++() {
    std::string_view line;
    if (cursor_->reader.next(line)) {
        cursor_->line.assign(line);
    } else {
        cursor_->done = true;
    }
    return *this;
}

}  // namespace tw
