#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crc32.h"
#include "platform/file_descriptor.h"
#include "platform/io_error.h"

namespace tw {

// Reads a data file line by line, in large chunks. A line ends at CR LF, at LF or at a lone
// CR, as text streams have always read them; bytes are passed on unchanged. The file is
// opened as openDataFile opens it: a link or anything but a regular file is an error.
class LineReader {
  public:
    explicit LineReader(const std::string& path);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line end; false at the end of the file or on an error.
    // The view stays valid until the next call.
    bool next(std::string_view& line);

    // All that follows the lines read so far, to the end of the file, in one piece (what was
    // read when a read failed).
    std::string rest();

    // Set when the file could not be opened or a read failed.
    const IoResult& error() const { return error_; }

    // Of what was read so far; once next() has said false without an error, of the whole
    // file: its length, its checksum, and whether it ends with a line end (or is empty).
    std::uint64_t bytesRead() const { return bytesRead_; }
    std::uint32_t checksum() const { return checksum_.value(); }
    bool endsWithLineEnd() const { return lastByte_ == '\n' || lastByte_ == '\r'; }

  private:
    bool fill();

    std::string path_;
    FileDescriptor file_;
    std::string buffer_;
    std::size_t start_ = 0;  // first byte of buffer_ not yet returned
    bool endOfFile_ = false;
    IoResult error_;
    Crc32 checksum_;
    std::uint64_t bytesRead_ = 0;
    char lastByte_ = '\n';  // an empty file ends as a line does
};

}  // namespace tw
