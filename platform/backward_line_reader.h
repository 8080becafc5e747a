#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace tw {

// Reads the lines of an open file from a given offset back towards its start, in large
// chunks, so that the newest lines of a long file come without reading the rest. A line ends
// at CR, LF or CR LF, as LineReader reads them; empty lines are passed over. `end` must be
// where a line begins (just after a line end, or 0).
class BackwardLineReader {
  public:
    BackwardLineReader(int fd, std::uint64_t end, std::string path);
    BackwardLineReader(const BackwardLineReader&) = delete;
    BackwardLineReader& operator=(const BackwardLineReader&) = delete;

    // The line before the last one given, without its line end, and the offset where it
    // begins; false at the start of the file or on a read error. The view stays valid until
    // the next call.
    bool previous(std::string_view& line, std::uint64_t& offset);

    // Where the last line given begins (at first, `end`): all before it is still to read.
    std::uint64_t position() const { return position_; }
    const IoResult& error() const { return error_; }

  private:
    bool readMore();

    int fd_;
    std::string path_;
    std::string buffer_;         // the bytes from bufferStart_ up to position_ at least
    std::uint64_t bufferStart_;  // the file offset of buffer_[0]
    std::uint64_t position_;
    std::size_t chunk_;
    IoResult error_;
};

}  // namespace tw
