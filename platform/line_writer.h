#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crc32.h"
#include "platform/io_error.h"

namespace tw {

// Writes text to an open file through a buffer, so that any amount of it is streamed rather
// than copied; the first failure stops all further writing and is kept.
class LineWriter {
  public:
    LineWriter(int fd, std::string path, std::size_t bufferSize = std::size_t{1} << 16);

    void write(std::string_view text);
    // The line followed by CR LF.
    void writeLine(std::string_view line);
    // Writes out what the buffer holds; the first error so far, if there was one.
    IoResult flush();
    const IoResult& error() const { return error_; }

    // Of what went out to the file so far (flush() first for all of it).
    std::uint64_t length() const { return length_; }
    std::uint32_t checksum() const { return checksum_.value(); }

  private:
    void writeOut(std::string_view text);

    int fd_;
    std::string path_;
    std::size_t bufferSize_;
    std::string buffer_;
    std::size_t unsynced_ = 0;  // written since the disk was last asked to start writing
    IoResult error_;
    Crc32 checksum_;
    std::uint64_t length_ = 0;
};

}  // namespace tw
