#include "platform/line_writer.h"

#include <fcntl.h>
#include <unistd.h>

namespace tw {

LineWriter::LineWriter(int fd, std::string path, std::size_t bufferSize)
    : fd_(fd), path_(std::move(path)), bufferSize_(bufferSize) {
    buffer_.reserve(bufferSize_);
}

void LineWriter::write(std::string_view text) {
    if (!error_.ok()) {
        return;
    }
    if (buffer_.size() + text.size() > bufferSize_) {
        flush();
    }
    if (text.size() >= bufferSize_) {
        writeOut(text);
    } else {
        buffer_.append(text);
    }
}

void LineWriter::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

IoResult LineWriter::flush() {
    writeOut(buffer_);
    buffer_.clear();
    return error_;
}

void LineWriter::writeOut(std::string_view text) {
    if (error_.ok()) {
        checksum_.add(text);  // in large pieces: far cheaper than line by line
        length_ += text.size();
    }
    while (!text.empty() && error_.ok()) {
        const auto written =
            retryOnInterrupt([&] { return ::write(fd_, text.data(), text.size()); });
        if (written < 0) {
            error_ = lastIoError("write", path_);
        } else {
            text.remove_prefix(static_cast<std::size_t>(written));
            unsynced_ += static_cast<std::size_t>(written);
        }
    }
    // Large files are synced at the end: have the disk start on what is written so far, so
    // that the sync waits for the last part only. Only a hint; a failure changes nothing.
    constexpr std::size_t kWritebackStep = std::size_t{8} << 20;
    if (unsynced_ >= kWritebackStep) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
}

}  // namespace tw
