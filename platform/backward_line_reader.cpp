#include "platform/backward_line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tw {
namespace {

constexpr std::size_t kFirstChunk = std::size_t{64} * 1024;
constexpr std::size_t kLargestChunk = std::size_t{4} * 1024 * 1024;

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Where the last CR or LF of `bytes` stands; memrchr, as a byte loop is several times slower
// over a long report.
std::size_t lastLineEnd(std::string_view bytes) {
    const auto* lf = static_cast<const char*>(::memrchr(bytes.data(), '\n', bytes.size()));
    const std::size_t afterLf = lf == nullptr ? 0 : static_cast<std::size_t>(lf - bytes.data()) + 1;
    const auto* cr =
        static_cast<const char*>(::memrchr(bytes.data() + afterLf, '\r', bytes.size() - afterLf));
    if (cr != nullptr) {
        return static_cast<std::size_t>(cr - bytes.data());
    }
    return lf == nullptr ? std::string_view::npos : afterLf - 1;
}

}  // namespace

BackwardLineReader::BackwardLineReader(int fd, std::uint64_t end, std::string path)
    : fd_(fd), path_(std::move(path)), bufferStart_(end), position_(end), chunk_(kFirstChunk) {}

// Puts the chunk before the buffer in front of it, keeping only what is before position_.
bool BackwardLineReader::readMore() {
    if (bufferStart_ == 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, bufferStart_));
    const std::uint64_t from = bufferStart_ - size;
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const auto read = retryOnInterrupt([&] {
            return ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(from + got));
        });
        if (read <= 0) {
            // Shorter than it was: the file was cut while it was read.
            error_ = read < 0
                         ? lastIoError("read", path_)
                         : IoError{"read", path_, 0, "the file became shorter while it was read"};
            return false;
        }
        got += static_cast<std::size_t>(read);
    }
    bytes.append(buffer_, 0, static_cast<std::size_t>(position_ - bufferStart_));
    buffer_ = std::move(bytes);
    bufferStart_ = from;
    // A very long line is found in fewer, larger reads.
    chunk_ = std::min(chunk_ * 2, kLargestChunk);
    return true;
}

bool BackwardLineReader::previous(std::string_view& line, std::uint64_t& offset) {
    if (!error_.ok()) {
        return false;
    }
    // Back over the line ends (and so the empty lines) before position_.
    std::uint64_t end = position_;
    for (;;) {
        if (end == bufferStart_ && !readMore()) {
            position_ = end;
            return false;
        }
        if (!isLineEnd(buffer_[static_cast<std::size_t>(end - bufferStart_ - 1)])) {
            break;
        }
        --end;
    }
    // Back to the line end before the line, or to the start of the file.
    std::uint64_t start = 0;
    std::uint64_t searchedFrom = end;  // no line end stands from here to `end`
    for (;;) {
        const std::size_t found = lastLineEnd(std::string_view(buffer_).substr(
            0, static_cast<std::size_t>(searchedFrom - bufferStart_)));
        if (found != std::string_view::npos) {
            start = bufferStart_ + found + 1;
            break;
        }
        if (bufferStart_ == 0) {
            break;
        }
        searchedFrom = bufferStart_;
        position_ = end;  // readMore() keeps the bytes up to here
        if (!readMore()) {
            return false;
        }
    }
    position_ = start;
    offset = start;
    line = std::string_view(buffer_).substr(static_cast<std::size_t>(start - bufferStart_),
                                            static_cast<std::size_t>(end - start));
    return true;
}

}  // namespace tw
