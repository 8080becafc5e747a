/*
 * Cuts a file into lines through one growing buffer. next() looks for a line end past start_ and
 * calls fill() for more bytes when it finds none; fill() drops the bytes already returned, so
 * views handed out earlier end there. A failed open or read keeps its error and sets endOfFile_,
 * so next() finishes as at the end of a file, and the caller tells the two apart by error().
 */
#include "platform/line_reader.h"

#include <unistd.h>

#include "platform/data_file.h"

namespace tw {
namespace {

constexpr std::size_t kChunkSize = 1 << 20;

}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
    OpenDataFile data = openDataFile(path, DataFileAccess::Read);
    file_ = std::move(data.file);
    if (!file_.valid()) {
        error_ = std::move(data.error);
        endOfFile_ = true;
    }
}

bool LineReader::fill() {
    if (endOfFile_) {
        return false;
    }
    // Only the unreturned tail is kept, moved to the front: positions in buffer_ go stale, while
    // distances from start_ stay true.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kChunkSize);
    const auto got =
        retryOnInterrupt([&] { return ::read(file_.get(), buffer_.data() + kept, kChunkSize); });
    if (got <= 0) {
        if (got < 0) {
            error_ = lastIoError("read", path_);
        }
        endOfFile_ = true;
        buffer_.resize(kept);
        return false;
    }
    buffer_.resize(kept + static_cast<std::size_t>(got));
    const std::string_view fresh = std::string_view(buffer_).substr(kept);
    checksum_.add(fresh);
    bytesRead_ += fresh.size();
    lastByte_ = fresh.back();
    return true;
}

std::string LineReader::rest() {
    while (fill()) {
    }
    buffer_.erase(0, start_);
    start_ = 0;
    return std::move(buffer_);
}

bool LineReader::next(std::string_view& line) {
    std::size_t searched = 0;  // bytes after start_ already searched; fill() keeps them
    for (;;) {
        const auto end = buffer_.find_first_of("\r\n", start_ + searched);
        if (end == std::string::npos) {
            searched = buffer_.size() - start_;
            if (fill()) {
                continue;
            }
            if (start_ >= buffer_.size()) {
                return false;
            }
            line = std::string_view(buffer_).substr(start_);  // a last line without an end
            start_ = buffer_.size();
            return true;
        }
        if (buffer_[end] == '\r' && end + 1 == buffer_.size()) {
            // A CR at the end of the buffer may be the first half of a CR LF.
            searched = end - start_;
            if (fill()) {
                continue;
            }
            line = std::string_view(buffer_).substr(start_, searched);
            start_ = buffer_.size();
            return true;
        }
        // After a CR, end + 1 is inside the buffer, as the branch above took the other case. With
        // "a", CR, LF, "b", end is 1, the line is "a" and start_ becomes 3.
        const bool crLf = buffer_[end] == '\r' && buffer_[end + 1] == '\n';
        line = std::string_view(buffer_).substr(start_, end - start_);
        start_ = end + (crLf ? 2 : 1);
        return true;
    }
}

}  // namespace tw
